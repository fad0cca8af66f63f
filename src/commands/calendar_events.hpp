#pragma once
// The meetings of a range of days that still wait for the user's decision,
// read from the locally stored calendar events, and the background calendar
// pass that each read may start.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace zentik::commands {

inline constexpr const char* kCalendarSyncedEvent = "calendar-synced";

// One undecided meeting as the calendar interface works on it.
struct CalendarEventView {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string provider;
    std::string calendar_name;
    std::optional<std::string> calendar_color;
    std::string external_id;
    std::optional<std::string> series_id;
    std::string title;
    std::string text_snippet;
    std::string starts_at;
    std::string ends_at;
    bool all_day = false;
    std::string my_response;
    std::string transparency;
    bool is_online_meeting = false;
};
void to_json(json::Json& j, const CalendarEventView& e);
// The same JSON, written without a DOM.
void write_event(json::Writer& w, const CalendarEventView& e);

// The user's calendar filters, read from the settings at every call.
struct CalendarFilters {
    bool hide_all_day = true;
    bool hide_declined = true;
    bool hide_free = true;
    bool show_tentative = true;
    std::int64_t min_minutes = 5;

    bool operator==(const CalendarFilters&) const = default;
};

// The filters from (key, value) pairs of settings; the first pair of a key counts.
CalendarFilters filters_from_settings(const std::vector<std::pair<std::string, std::string>>& settings);
Result<CalendarFilters> load_filters_impl(db::Pool& pool);

// A stored start or end as the database's date functions read it:
// julianday() and CAST(strftime('%s', ...) AS INTEGER).
struct StoredInstant {
    double julian_day = 0;
    std::int64_t unix_seconds = 0;
};
// Computed without the database for the text the calendar sync writes, whole
// seconds with "Z" or a "+HH:MM"/"-HH:MM" offset ("2025-03-04T10:00:00+02:00");
// nullopt for every other text, including impossible dates, whose reading is
// left to the database.
std::optional<StoredInstant> quick_stored_instant(std::string_view text);

// The meetings of the range that wait for a decision, ordered by start
// instant, then id.
Result<std::vector<CalendarEventView>> events_range_impl(db::Pool& pool, const std::string& date_from,
                                                         const std::string& date_to, const CalendarFilters& filters);
// The same listing as one statement with the database's date functions on
// every row: slower, and what answers whenever a stored value is outside the
// forms the quicker reading covers.
Result<std::vector<CalendarEventView>> events_range_single_query(db::Pool& pool, const std::string& date_from,
                                                                 const std::string& date_to,
                                                                 const CalendarFilters& filters);

// Whether a background calendar pass is due now (none began in the last 300 s);
// when due, `now` is stored as the start of the last pass, in the same critical section.
using MonotonicStamp = std::optional<std::chrono::steady_clock::time_point>;
bool claim_calendar_pass(state::Guarded<MonotonicStamp>& last_pass, std::chrono::steady_clock::time_point now);

// One calendar sync pass of every due account.
using CalendarSyncPass = std::function<void(Context&)>;
// The pass the events range offers: the sync engine's pass over every due account.
void calendar_sync_pass(Context& ctx);

// Detached: when a pass is due, runs it and then tells every window "calendar-synced".
void offer_calendar_pass(const Context& ctx, CalendarSyncPass pass,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

Result<std::vector<CalendarEventView>> calendar_events_range(Context& ctx, std::string date_from,
                                                             std::string date_to);
// The same meetings as the reply's JSON text, written from the records
// without a DOM of them (the same text as their JSON).
Result<json::Rendered> calendar_events_range_text(Context& ctx, std::string date_from, std::string date_to);

}  // namespace zentik::commands
