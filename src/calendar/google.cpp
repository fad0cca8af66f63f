/*
 * Reads calendars and events from Google Calendar and turns them into the provider-neutral
 * records. Each request goes through send_for_body, which uses classify_google for failures; a
 * good body is parsed by the strict readers into the Google structs, and map_calendar or map_event
 * converts each item. The provider follows page tokens until a page has none, adding each page to
 * one result. For events, the last page's sync token becomes the cursor, and handing it back in
 * the next call asks for changes only.
 */
#include "calendar/google.hpp"

#include "common/text.hpp"
#include "http/reason.hpp"
#include "json/record_readers.hpp"

namespace zentik::calendar::google {

namespace {

using json::records::kWhere;
using json::records::list_or_empty;
using json::records::optional_any;
using json::records::optional_record;
using json::records::parse_with;
using json::records::read_list;

// Like the other readers here, returns nothing on success and the error text on failure. The
// values are only good once finish() has reported no error, because the single reads do not stop
// at a bad key.
std::optional<std::string> read_entry(const json::Value& v, CalendarListEntry& out) {
    json::ObjectReader r(v, "CalendarListEntry", kWhere);
    if (!r.ok()) return r.error();
    out.id = r.required_string("id");
    out.summary = r.optional_string("summary");
    out.summary_override = r.optional_string("summaryOverride");
    out.background_color = r.optional_string("backgroundColor");
    out.primary = r.optional_bool("primary");
    return r.finish();
}

std::optional<std::string> read_time(const json::Value& v, GoogleTime& out) {
    json::ObjectReader r(v, "GoogleTime", kWhere);
    if (!r.ok()) return r.error();
    out.date = r.optional_string("date");
    out.date_time = r.optional_string("dateTime");
    return r.finish();
}

std::optional<std::string> read_attendee(const json::Value& v, GoogleAttendee& out) {
    json::ObjectReader r(v, "GoogleAttendee", kWhere);
    if (!r.ok()) return r.error();
    out.self = r.optional_bool("self");
    out.response_status = r.optional_string("responseStatus");
    return r.finish();
}

std::optional<std::string> read_event(const json::Value& v, GoogleEvent& out) {
    json::ObjectReader r(v, "GoogleEvent", kWhere);
    if (!r.ok()) return r.error();
    out.id = r.required_string("id");
    out.status = r.optional_string("status");
    out.summary = r.optional_string("summary");
    out.description = r.optional_string("description");
    out.location = r.optional_string("location");
    optional_record(r, "start", out.start, read_time);
    optional_record(r, "end", out.end, read_time);
    out.transparency = r.optional_string("transparency");
    out.visibility = r.optional_string("visibility");
    out.event_type = r.optional_string("eventType");
    out.recurring_event_id = r.optional_string("recurringEventId");
    r.optional_with("attendees", [&](const json::Value& list) {
        std::vector<GoogleAttendee> items;
        auto e = read_list(list, items, read_attendee);
        // The list is stored only when every attendee was read, so an event without the key keeps
        // an empty optional rather than an empty list.
        if (!e) out.attendees = std::move(items);
        return e;
    });
    out.hangout_link = r.optional_string("hangoutLink");
    optional_any(r, "conferenceData", out.conference_data);
    return r.finish();
}

std::optional<std::string> read_reason(const json::Value& v, ErrorReason& out) {
    json::ObjectReader r(v, "ErrorReason", kWhere);
    if (!r.ok()) return r.error();
    out.reason = r.optional_string("reason");
    return r.finish();
}

std::optional<std::string> read_detail(const json::Value& v, ErrorDetail& out) {
    json::ObjectReader r(v, "ErrorDetail", kWhere);
    if (!r.ok()) return r.error();
    out.message = r.optional_string("message");
    // A Google error can carry its reasons in either list, so both are kept, and both use the same
    // reader because only the reason matters here.
    list_or_empty(r, "errors", out.errors, read_reason);
    list_or_empty(r, "details", out.details, read_reason);
    return r.finish();
}

}  // namespace

// One matching entry in either list is enough. The comparison is exact, and both spellings of each
// reason are listed because the two lists write them differently.
bool ErrorBody::has_rate_limit_reason() const {
    auto limited = [](const ErrorReason& e) {
        if (!e.reason) return false;
        const std::string& r = *e.reason;
        return r == "rateLimitExceeded" || r == "userRateLimitExceeded" || r == "RATE_LIMIT_EXCEEDED" ||
               r == "USER_RATE_LIMIT_EXCEEDED";
    };
    for (const auto& e : error.errors)
        if (limited(e)) return true;
    for (const auto& e : error.details)
        if (limited(e)) return true;
    return false;
}

Result<CalendarListResponse> read_calendar_list(std::string_view body) {
    return parse_with<CalendarListResponse>(body, [](const json::Value& v, CalendarListResponse& out) {
        json::ObjectReader r(v, "CalendarListResponse", kWhere);
        // The lambda's return type is deduced, so this error has to be wrapped in the same
        // optional type that finish() returns.
        if (!r.ok()) return std::optional<std::string>(r.error());
        list_or_empty(r, "items", out.items, read_entry);
        out.next_page_token = r.optional_string("nextPageToken");
        return r.finish();
    });
}

Result<EventsResponse> read_events(std::string_view body) {
    return parse_with<EventsResponse>(body, [](const json::Value& v, EventsResponse& out) {
        json::ObjectReader r(v, "EventsResponse", kWhere);
        if (!r.ok()) return std::optional<std::string>(r.error());
        list_or_empty(r, "items", out.items, read_event);
        out.next_page_token = r.optional_string("nextPageToken");
        out.next_sync_token = r.optional_string("nextSyncToken");
        return r.finish();
    });
}

Result<ErrorBody> read_error_body(std::string_view body) {
    return parse_with<ErrorBody>(body, [](const json::Value& v, ErrorBody& out) {
        json::ObjectReader r(v, "ErrorBody", kWhere);
        if (!r.ok()) return std::optional<std::string>(r.error());
        // A body without an "error" object fails to parse, and classify_google then falls back to
        // quoting the raw text.
        r.required_with("error", [&](const json::Value& d) { return read_detail(d, out.error); });
        return r.finish();
    });
}

RemoteCalendar map_calendar(const CalendarListEntry& c) {
    RemoteCalendar out;
    out.external_id = c.id;
    // The user's own name for the calendar wins, even when it is empty; then comes the calendar's
    // summary, and the id stands in when there is neither.
    out.name = c.summary_override ? *c.summary_override : c.summary ? *c.summary : c.id;
    // An empty colour string is treated like a missing one.
    if (c.background_color && !c.background_color->empty()) out.color = c.background_color;
    out.is_primary = c.primary.value_or(false);
    return out;
}

namespace {

bool has_non_blank(const std::string& s) { return !text::trim_ascii(s).empty(); }

}  // namespace

// Every early return before the end leaves the kind at Skipped, its default, except for the
// removal branch. An event whose times are missing, unreadable or of mixed sorts (a date at one
// end, a date and time at the other) is therefore passed over without failing the page.
Mapped map_event(const GoogleEvent& e, const date::time_zone* zone) {
    Mapped out;
    // This test comes before the times are looked at, because a cancelled entry may carry little
    // more than its id. Hidden events and the special types are also reported as removed rather
    // than skipped, so an event that becomes private is withdrawn by its id. A missing field
    // compares unequal to every string and so never matches.
    if (e.status == "cancelled" || e.visibility == "private" || e.visibility == "confidential" ||
        e.event_type == "workingLocation" || e.event_type == "outOfOffice" || e.event_type == "focusTime") {
        out.kind = Mapped::Kind::Removed;
        out.event.external_id = e.id;
        return out;
    }
    if (!e.start || !e.end) return out;
    RemoteEvent ev;
    if (e.start->date_time && e.end->date_time) {
        auto s = datetime::parse_rfc3339(*e.start->date_time);
        auto t = datetime::parse_rfc3339(*e.end->date_time);
        if (!s.ok() || !t.ok()) return out;
        const auto start = s->utc;
        // An end before the start is pulled up to the start, giving an event of zero length: 10:00
        // to 09:30 becomes 10:00 to 10:00.
        const auto end = t->utc > start ? t->utc : start;
        ev.starts_at = stamp(start, zone);
        ev.ends_at = stamp(end, zone);
        ev.all_day = false;
    } else if (e.start->date && e.end->date) {
        auto s = datetime::parse_date(*e.start->date);
        auto t = datetime::parse_date(*e.end->date);
        if (!s.ok() || !t.ok()) return out;
        date::year_month_day end = *t;
        // The end date of an all-day event is exclusive, so it must lie after the start. An event
        // from 10 March to 10 March gets 11 March as its end and covers one whole day, while 10 to
        // 12 March stays as it is.
        if (date::sys_days(end) <= date::sys_days(*s)) end = date::year_month_day(date::sys_days(*s) + date::days(1));
        // All-day dates become midnight in the given zone, not in UTC, so the event keeps its
        // calendar days there.
        ev.starts_at = local_midnight(*s, zone);
        ev.ends_at = local_midnight(end, zone);
        ev.all_day = true;
    } else {
        return out;
    }
    ev.external_id = e.id;
    ev.series_id = e.recurring_event_id;
    ev.title = e.summary.value_or("");
    std::optional<std::string> location;
    // A location of blanks alone is dropped here, so the snippet is built as if none had been
    // given.
    if (e.location && has_non_blank(*e.location)) location = e.location;
    ev.text_snippet = text_snippet(e.description, location);
    ev.is_cancelled = false;
    // Only the exact value "transparent" makes the time free; a missing or unknown value counts as
    // busy.
    ev.transparency = e.transparency == "transparent" ? "free" : "busy";
    ev.is_online_meeting = e.hangout_link.has_value() || e.conference_data.has_value();
    // This stands when the event has no attendee list or when no attendee is marked as the user,
    // as with an event the user made for themselves.
    ev.my_response = "accepted";
    if (e.attendees) {
        for (const auto& a : *e.attendees) {
            if (!a.self.value_or(false)) continue;
            // A missing status counts as accepted, but an unknown one, such as "needsAction", ends
            // up as "none".
            if (!a.response_status || *a.response_status == "accepted")
                ev.my_response = "accepted";
            else if (*a.response_status == "tentative")
                ev.my_response = "tentative";
            else if (*a.response_status == "declined")
                ev.my_response = "declined";
            else
                ev.my_response = "none";
            // The first attendee marked as the user decides, and later ones are not looked at.
            break;
        }
    }
    out.kind = Mapped::Kind::Event;
    out.event = std::move(ev);
    return out;
}

}  // namespace zentik::calendar::google

namespace zentik::calendar {

// The order of the checks matters: redirects are refused first, then the statuses with a meaning
// of their own are matched, and whatever is left becomes a described error. A body that is not a
// Google error still gets a result, with its first characters as the message.
FetchError classify_google(int status, const std::string& body) {
    auto parsed = google::read_error_body(body);
    const bool limited = parsed.ok() && parsed->has_rate_limit_reason();
    const std::string message = parsed.ok() && parsed->error.message ? *parsed->error.message : first_chars(body, 200);
    if (auto redirect = http::redirect_refusal("Google", status)) return FetchError::other(*redirect);
    std::string described = "Google HTTP " + std::to_string(status);
    if (!text::trim_ascii(message).empty())
        described += ": " + message;
    else if (text::trim_ascii(body).empty())
        described += " with an empty body";
    if (status == 401) return FetchError::needs_reauth();
    // A 403 has several causes, so only one that names a rate limit is treated as such. With
    // "rateLimitExceeded" it gives rate_limited; with any other reason it falls through to the
    // last line and is reported with its message.
    if (status == 403 && limited) return FetchError::rate_limited();
    if (status == 429) return FetchError::rate_limited();
    if (status == 410) return FetchError::cursor_expired();
    // Server errors are marked as transient, unlike the remaining statuses, which are returned as
    // other errors.
    if (status >= 500 && status <= 599) return FetchError::transient(described);
    return FetchError::other(described);
}

namespace {

// Bounds both paging loops, so an answer that always names another page cannot keep a sync running
// without end.
constexpr int kPageCap = 50;
constexpr const char* kTooManyPages = "too many pages";

class GoogleProvider final : public Provider {
public:
    explicit GoogleProvider(const ProviderEnv& env) : env_(env) {}

    bool supports_cursor() const override { return true; }

    Fetched<std::vector<RemoteCalendar>> list_calendars(const std::string& token) override {
        std::vector<RemoteCalendar> out;
        std::optional<std::string> page_token;
        // The count starts at 1 and is compared only after a page turns out to have a successor: a
        // list of exactly 50 pages succeeds, and one that continues after page 50 fails.
        for (int count = 1;; ++count) {
            http::Request request;
            request.url = env_.google_base + "/users/me/calendarList";
            request.headers = {{"Authorization", "Bearer " + token}};
            if (page_token) request.query.emplace_back("pageToken", *page_token);
            auto body = send_for_body(*env_.http, std::move(request), classify_google);
            // A failed page ends the whole call; the calendars gathered so far are discarded, so
            // the caller never takes a partial list for a full one.
            if (!body.ok()) return body.error();
            auto page = google::read_calendar_list(body.value());
            if (!page.ok()) return FetchError::transient("bad calendarList response: " + page.error());
            for (const auto& c : page->items) out.push_back(google::map_calendar(c));
            if (!page->next_page_token) return out;
            if (count >= kPageCap) return FetchError::transient(kTooManyPages);
            page_token = page->next_page_token;
        }
    }

    Fetched<EventsPage> fetch_events(const std::string& token, const std::string& calendar_id, const SyncWindow& window,
                                     const std::optional<std::string>& cursor) override {
        // The id becomes one path segment, so it is encoded; a "/" or "#" in it would otherwise
        // change the address.
        const std::string url = env_.google_base + "/calendars/" + encode_component(calendar_id) + "/events";
        // Recurring events are asked for as single instances, and deleted ones are included
        // because they arrive as cancelled entries, which map_event turns into removals.
        std::vector<std::pair<std::string, std::string>> base_query = {
            {"singleEvents", "true"}, {"maxResults", "250"}, {"showDeleted", "true"}};
        // The time window applies only to a full fetch. Google refuses a sync token combined with
        // time bounds, so a request with a cursor leaves the window out.
        if (cursor) {
            base_query.emplace_back("syncToken", *cursor);
        } else {
            base_query.emplace_back("timeMin", stamp(window.start, env_.zone));
            base_query.emplace_back("timeMax", stamp(window.end, env_.zone));
        }
        EventsPage result;
        std::optional<std::string> page_token;
        for (int count = 0;;) {
            // The calendar's own fault, not the account's: asking again soon
            // would meet the same cap, and the other calendars still sync.
            if (count >= kPageCap) return FetchError::other(kTooManyPages);
            ++count;
            http::Request request;
            request.url = url;
            request.headers = {{"Authorization", "Bearer " + token}};
            // Copied for each page, because a page token is only valid with the same parameters as
            // the first request.
            request.query = base_query;
            if (page_token) request.query.emplace_back("pageToken", *page_token);
            auto body = send_for_body(*env_.http, std::move(request), classify_google);
            if (!body.ok()) return body.error();
            auto page = google::read_events(body.value());
            if (!page.ok()) return FetchError::transient("bad events.list response: " + page.error());
            std::vector<RemoteEvent> events;
            std::vector<std::string> removed;
            for (const auto& item : page->items) {
                auto mapped = google::map_event(item, env_.zone);
                // Skipped events match neither branch and leave no trace in the result.
                if (mapped.kind == google::Mapped::Kind::Event)
                    events.push_back(std::move(mapped.event));
                else if (mapped.kind == google::Mapped::Kind::Removed)
                    removed.push_back(std::move(mapped.event.external_id));
            }
            result.push_page(std::move(events), std::move(removed));
            if (page->next_page_token) {
                page_token = page->next_page_token;
                continue;
            }
            // Google sends the sync token on the last page only, so the cursor is set after the
            // paging is done; if the token is missing, the result has no cursor.
            result.next_cursor = page->next_sync_token;
            return result;
        }
    }

private:
    ProviderEnv env_;
};

}  // namespace

std::unique_ptr<Provider> make_google_provider(const ProviderEnv& env) { return std::make_unique<GoogleProvider>(env); }

}  // namespace zentik::calendar
