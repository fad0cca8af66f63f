#pragma once
// Installing an update: the new executable replaces the running one in a
// single rename, so the file at that path is always either the old program
// or the whole new one.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace zentik::update {

// Writes `contents` to a temporary file beside `target`, flushes it to disk,
// gives it the old file's read, write and execute bits and renames it over `target`. On any
// failure the temporary file is removed and `target` is untouched. A folder
// this user may not write fails with "cannot install the update: the folder
// {dir} that holds the application is not writable by this user; install the
// new version from its package instead".
Status replace_executable(const std::filesystem::path& target, std::string_view contents);

// The same refusals, found before anything is downloaded: `target` must be a
// regular file in a folder this user may write. A pass is no promise (the
// folder may change meanwhile); replace_executable checks again by doing.
Status check_installable(const std::filesystem::path& target);

}  // namespace zentik::update
