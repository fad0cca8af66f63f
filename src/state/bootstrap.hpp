#pragma once
// The storage half of start-up, shared by the desktop app and the tools: the
// data directory, the database pool and the migrations.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::state {

inline constexpr const char* kAppIdentifier = "app.zentik.time-tracker";
inline constexpr const char* kDatabaseFile = "jira-tracker.db";

// $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined with the identifier.
Result<std::filesystem::path> default_data_dir();

// Creates the directory with its parents, opens the pool on the database in it
// and runs the migrations. The directory is owner-only (0700) and so are the
// database and its WAL and shared-memory files (0600); wider modes found are
// narrowed (state/private_files.hpp). Errors: "Failed to create app data dir: {}",
// "Failed to create database pool: {}", "Failed to run migrations: {}".
Result<std::shared_ptr<db::Pool>> open_database(const std::filesystem::path& data_dir);

}  // namespace zentik::state
