// The local time zone and zone lookup by name, and the real clock.
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "datetime/datetime.hpp"

namespace zentik::datetime {
namespace {

const date::time_zone* utc_zone() {
    if (auto z = find_zone("Etc/UTC")) return z;
    return find_zone("UTC");
}

class SystemClock : public Clock {
public:
    SysTime now() const override {
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    }
    // Resolved at every call, so that a changed TZ is seen at once.
    const date::time_zone* zone() const override { return local_zone(); }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() { return std::make_shared<SystemClock>(); }

const date::time_zone* find_zone(std::string_view name) {
    // Names come from partners too: only names of the database, never paths.
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return nullptr;
    try {
        return date::locate_zone(std::string(name));
    } catch (const std::exception&) {
        return nullptr;
    }
}

const date::time_zone* local_zone() {
    // TZ, when set, names the zone (":Europe/Berlin" as well as "Europe/Berlin");
    // a name the database does not know means UTC, as for the C library.
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view name(tz);
        if (name.front() == ':') name.remove_prefix(1);
        if (auto z = find_zone(name)) return z;
        return utc_zone();
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return utc_zone();
    }
}

}  // namespace zentik::datetime
