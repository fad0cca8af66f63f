#include "state/bootstrap.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "db/migrations.hpp"
#include "state/private_files.hpp"

namespace zentik::state {

namespace {

// SQLite's file beside the database: its name with the suffix appended.
std::filesystem::path sqlite_sidecar(const std::filesystem::path& file, const char* suffix) {
    std::filesystem::path out = file;
    out += suffix;
    return out;
}

}  // namespace

Result<std::filesystem::path> default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return err("Failed to get app data dir");
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

Result<std::shared_ptr<db::Pool>> open_database(const std::filesystem::path& data_dir) {
    if (auto made = make_private_dir(data_dir); !made.ok())
        return prefixed("Failed to create app data dir: ", std::move(made).take_error());
    const std::filesystem::path file = data_dir / kDatabaseFile;
    // The database is created owner-only before SQLite opens it; SQLite gives
    // the WAL and shared-memory files it creates the database's mode. Files
    // left wider by an earlier start are narrowed. A file that cannot be
    // narrowed is said on standard error and the start goes on: SQLite
    // reports what makes the database unusable.
    for (const auto& f : {file, sqlite_sidecar(file, "-wal"), sqlite_sidecar(file, "-shm")}) {
        auto narrowed = f == file ? make_private_file(f) : narrow_to_owner(f);
        if (!narrowed.ok())
            std::fprintf(stderr, "Failed to restrict access to %s: %s\n", f.c_str(), narrowed.error().c_str());
    }
    auto pool = db::Pool::open(file);
    if (!pool.ok()) return prefixed("Failed to create database pool: ", std::move(pool).take_error());
    if (auto s = db::run_migrations(**pool); !s.ok()) {
        // run_migrations already names itself.
        return std::move(s).take_error();
    }
    return std::move(pool).value();
}

}  // namespace zentik::state
