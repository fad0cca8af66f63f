#pragma once
// The meetings of a range of days that still wait for the user's decision,
// read from the stored calendar tables, and the reading of stored instants
// that lets the listing do without the database's date functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::calendar {

// Which meetings the listing leaves out.
struct EventFilters {
    bool hide_all_day = true;
    bool hide_declined = true;
    bool hide_free = true;
    bool show_tentative = true;
    std::int64_t min_minutes = 5;

    bool operator==(const EventFilters&) const = default;
};

// One undecided meeting with its calendar and account.
struct PendingEvent {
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

    bool operator==(const PendingEvent&) const = default;
};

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

// The meetings of the range (days of the start as written, inclusive) of
// selected calendars that wait for a decision: not cancelled, passing the
// filters, with no live decision on them or on a copy of them (same title,
// start and end instants, in any calendar; a decision kept for a copy whose
// row went counts as well), and no local worklog that already
// records them (same description, start instant and length). Ordered by start
// instant, then id.
Result<std::vector<PendingEvent>> pending_events(Pool& pool, const std::string& date_from, const std::string& date_to,
                                                 const EventFilters& filters);
// The same listing as one statement with the database's date functions on
// every row: slower, and what answers whenever a stored value is outside the
// forms the quicker reading covers.
Result<std::vector<PendingEvent>> pending_events_single_query(Pool& pool, const std::string& date_from,
                                                              const std::string& date_to, const EventFilters& filters);

}  // namespace zentik::db::calendar
