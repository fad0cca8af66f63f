#include "state/bootstrap.hpp"

#include <cstdlib>
#include <system_error>

#include "db/migrations.hpp"

namespace zentik::state {

Result<std::filesystem::path> default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return err("Failed to get app data dir");
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

Result<std::shared_ptr<db::Pool>> open_database(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return err("Failed to create app data dir: " + ec.message());
    auto pool = db::Pool::open(data_dir / kDatabaseFile);
    if (!pool.ok()) return err("Failed to create database pool: " + pool.error());
    if (auto s = db::run_migrations(**pool); !s.ok()) {
        // run_migrations already names itself.
        return std::move(s).take_error();
    }
    return std::move(pool).value();
}

}  // namespace zentik::state
