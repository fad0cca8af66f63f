#pragma once
// Where the core's diagnostic lines go. A sink takes one line without its
// newline; the application's default writes it to standard error, tests
// inject their own to read what was said.
#include <functional>
#include <string>

namespace zentik::state {

using LogSink = std::function<void(const std::string& line)>;

// The line and its newline on standard error in one write, so that lines of
// tasks running side by side do not interleave.
void write_to_stderr(const std::string& line);

}  // namespace zentik::state
