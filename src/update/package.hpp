#pragma once
// What a verified download becomes: the application's own executable, sent
// either as it is or gzip-compressed.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::update {

// The executable inside a verified package: inflated when it starts with the
// gzip signature, then checked to be an ELF executable for this build's
// processor, so that a wrongly published file can never replace the program.
// Errors: "the update package is not a valid gzip file: {why}", "the update
// package is larger than {max} bytes once unpacked", "the update package is
// not an executable for this computer".
Result<std::string> unpack_package(std::string package, std::uint64_t max_bytes);

}  // namespace zentik::update
