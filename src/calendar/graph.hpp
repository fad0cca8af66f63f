#pragma once
// Microsoft Graph v1.0 calendar answers as the provider reads them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/graph_time.hpp"
#include "calendar/provider.hpp"
#include "common/result.hpp"

namespace zentik::calendar::graph {

struct GraphCalendar {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> color;
    std::optional<std::string> hex_color;
    std::optional<bool> is_default_calendar;
};

struct CalendarsResponse {
    std::vector<GraphCalendar> value;
    std::optional<std::string> next_link;
};

struct GraphEvent {
    std::string id;
    bool removed = false;  // "@removed" present and not null
    std::optional<std::string> subject;
    std::optional<std::string> body_preview;
    std::optional<std::string> location;  // location.displayName
    std::optional<GraphTime> start;
    std::optional<GraphTime> end;
    std::optional<bool> is_all_day;
    std::optional<bool> is_cancelled;
    std::optional<std::string> show_as;
    std::optional<std::string> sensitivity;
    std::optional<bool> is_online_meeting;
    std::optional<std::string> series_master_id;
    std::optional<std::string> type;
    bool has_response_status = false;
    std::optional<std::string> response;
};

struct DeltaResponse {
    std::vector<GraphEvent> value;
    std::optional<std::string> next_link;
    std::optional<std::string> delta_link;
};

Result<CalendarsResponse> read_calendars(std::string_view body);
Result<DeltaResponse> read_delta(std::string_view body);

std::optional<std::string> calendar_color_hex(std::string_view name);
RemoteCalendar map_calendar(const GraphCalendar& c);
// The first request of a full fetch.
std::string delta_url(const std::string& base, const std::string& calendar_id, const SyncWindow& window);
// Whether a link from an answer or a stored cursor may carry the token: it
// must lie under the configured Graph base address.
bool trusted_link(std::string_view link, std::string_view base);

}  // namespace zentik::calendar::graph
