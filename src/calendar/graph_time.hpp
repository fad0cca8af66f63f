#pragma once
// Microsoft Graph date-times: a wall clock plus a zone name (IANA or Windows)
// turned into an instant, settling daylight-saving gaps and overlaps.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "datetime/datetime.hpp"

namespace zentik::calendar::graph {

struct GraphTime {
    std::string date_time;
    std::optional<std::string> time_zone;
};

// Windows zone names Graph may send, with the IANA zone each stands for.
extern const std::array<std::pair<std::string_view, std::string_view>, 80> kWindowsZones;

// The zone by IANA name, else by Windows name through the table; nullptr when neither resolves.
const date::time_zone* resolve_zone(std::string_view name);

// "%Y-%m-%dT%H:%M:%S" with an optional ".fraction"; no zone designator.
Result<date::local_time<std::chrono::nanoseconds>> parse_wall_clock(std::string_view text);

// The instant; errors: "bad Graph dateTime {}: {}", "unknown time zone: {}",
// "nonexistent local time {} in {}".
Result<datetime::SysTime> graph_instant(const GraphTime& t);

// "bad Graph dateTime {}: {}" with the text quoted and escaped.
std::string bad_date_time(std::string_view text, std::string_view why);

inline constexpr std::string_view kUnknownZonePrefix = "unknown time zone: ";

}  // namespace zentik::calendar::graph
