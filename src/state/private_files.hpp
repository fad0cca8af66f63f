#pragma once
// The data folder and the database hold worklogs, notes and the account's
// e-mail: only their owner may read them. The folder is made 0700 and the
// database files 0600, and modes found wider (an older start, a copy, a
// restore) are narrowed to the owner's part.
#include <sys/types.h>

#include <filesystem>

#include "common/result.hpp"

namespace zentik::state {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates the directory's missing parents as any directory is made and the
// directory itself with kPrivateDirMode; an existing one keeps its owner bits
// and loses every bit for group and others. Errors name the cause only
// ("Not a directory", "Permission denied").
Status make_private_dir(const std::filesystem::path& dir);

// Creates the file empty with kPrivateFileMode when it is missing (an existing
// one is never truncated), then narrows it as make_private_dir does.
Status make_private_file(const std::filesystem::path& file);

// Narrows an existing file to its owner's bits; a missing one is no error.
Status narrow_to_owner(const std::filesystem::path& path);

}  // namespace zentik::state
