/*
 * Holds the Google answers in their own shape, between the JSON readers and the mapping to the
 * provider-neutral records. Optional fields keep a missing key apart from a given value, and the
 * mapping functions decide what a missing one means.
 */
#pragma once
// Google Calendar API v3 answers as the provider reads them: only the keys it
// uses, every other key skipped, strict about repeated keys and types.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/provider.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::calendar::google {

struct CalendarListEntry {
    std::string id;
    std::optional<std::string> summary;
    // Takes precedence over summary when the calendar is named.
    std::optional<std::string> summary_override;
    std::optional<std::string> background_color;
    std::optional<bool> primary;
};

struct CalendarListResponse {
    std::vector<CalendarListEntry> items;
    std::optional<std::string> next_page_token;
};

// An all-day event has a date and a timed one a date_time; map_event needs the same sort at both
// ends.
struct GoogleTime {
    std::optional<std::string> date;
    std::optional<std::string> date_time;
};

struct GoogleAttendee {
    std::optional<bool> self;
    std::optional<std::string> response_status;
};

struct GoogleEvent {
    std::string id;
    std::optional<std::string> status;
    std::optional<std::string> summary;
    std::optional<std::string> description;
    std::optional<std::string> location;
    std::optional<GoogleTime> start;
    std::optional<GoogleTime> end;
    std::optional<std::string> transparency;
    std::optional<std::string> visibility;
    std::optional<std::string> event_type;
    std::optional<std::string> recurring_event_id;
    // Without a list, or without an entry marked self, the user's response is taken as accepted.
    std::optional<std::vector<GoogleAttendee>> attendees;
    std::optional<std::string> hangout_link;
    // Only its presence is used, as a sign of an online meeting.
    std::optional<json::Json> conference_data;
};

struct EventsResponse {
    std::vector<GoogleEvent> items;
    std::optional<std::string> next_page_token;
    // Becomes the cursor of the next sync once the last page is read.
    std::optional<std::string> next_sync_token;
};

struct ErrorReason {
    std::optional<std::string> reason;
};

struct ErrorDetail {
    std::optional<std::string> message;
    std::vector<ErrorReason> errors;
    std::vector<ErrorReason> details;
};

// has_rate_limit_reason searches both reason lists, which lets a 403 for too many requests be told
// from other refusals.
struct ErrorBody {
    ErrorDetail error;
    bool has_rate_limit_reason() const;
};

// Each fails with the reader's message, "... at line {} column {}".
Result<CalendarListResponse> read_calendar_list(std::string_view body);
Result<EventsResponse> read_events(std::string_view body);
Result<ErrorBody> read_error_body(std::string_view body);

// One Google event as the system keeps it.
struct Mapped {
    // For Removed only the event's external_id is filled; for Skipped the event is left untouched
    // and must not be used.
    enum class Kind { Event, Removed, Skipped } kind = Kind::Skipped;
    RemoteEvent event;
};
Mapped map_event(const GoogleEvent& e, const date::time_zone* zone);
RemoteCalendar map_calendar(const CalendarListEntry& c);

}  // namespace zentik::calendar::google
