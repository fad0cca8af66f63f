/*
 * Appends the newline before streaming, then flushes the line to standard error.
 */
#include "state/log_sink.hpp"

#include <iostream>

namespace zentik::state {

void write_to_stderr(const std::string& line) { std::cerr << (line + "\n") << std::flush; }

}  // namespace zentik::state
