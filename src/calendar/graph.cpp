/*
 * Reads calendars and events from Microsoft Graph and turns them into the provider-neutral
 * records. Paging works by whole links: each answer names the next address to fetch, and the last
 * page of events gives a delta link, which is kept as the cursor and fetched as it stands on the
 * next sync. Because each request carries the user's token, next links and stored cursors must lie
 * under the configured base address before they are followed. Failures go through classify_graph,
 * and one of its results, an expired cursor, is also what fetch_events returns for a cursor it
 * will not follow.
 */
#include "calendar/graph.hpp"

#include "common/text.hpp"
#include "http/reason.hpp"
#include "json/record_readers.hpp"

namespace zentik::calendar::graph {

namespace {

using json::records::kWhere;
using json::records::list_or_empty;
using json::records::optional_record;
using json::records::parse_with;

// Returns nothing on success and the error text otherwise, the form that read_list and the other
// record helpers take. Keys are read one by one, and finish() reports what went wrong.
std::optional<std::string> read_calendar(const json::Value& v, GraphCalendar& out) {
    json::ObjectReader r(v, "GraphCalendar", kWhere);
    if (!r.ok()) return r.error();
    out.id = r.required_string("id");
    out.name = r.optional_string("name");
    out.color = r.optional_string("color");
    out.hex_color = r.optional_string("hexColor");
    out.is_default_calendar = r.optional_bool("isDefaultCalendar");
    return r.finish();
}

std::optional<std::string> read_time(const json::Value& v, GraphTime& out) {
    json::ObjectReader r(v, "GraphTime", kWhere);
    if (!r.ok()) return r.error();
    out.date_time = r.required_string("dateTime");
    out.time_zone = r.optional_string("timeZone");
    return r.finish();
}

std::optional<std::string> read_event(const json::Value& v, GraphEvent& out) {
    json::ObjectReader r(v, "GraphEvent", kWhere);
    if (!r.ok()) return r.error();
    out.id = r.required_string("id");
    // Any value other than null marks the entry as deleted; what the value holds is not looked at.
    if (const json::Value* removed = r.get("@removed")) out.removed = !removed->is_null();
    out.subject = r.optional_string("subject");
    out.body_preview = r.optional_string("bodyPreview");
    // Graph nests the name inside a location object; only the display name is kept, so it is
    // lifted straight into the event.
    r.optional_with("location", [&](const json::Value& loc) -> std::optional<std::string> {
        json::ObjectReader lr(loc, "GraphLocation", kWhere);
        if (!lr.ok()) return lr.error();
        out.location = lr.optional_string("displayName");
        return lr.finish();
    });
    optional_record(r, "start", out.start, read_time);
    optional_record(r, "end", out.end, read_time);
    out.is_all_day = r.optional_bool("isAllDay");
    out.is_cancelled = r.optional_bool("isCancelled");
    out.show_as = r.optional_string("showAs");
    out.sensitivity = r.optional_string("sensitivity");
    out.is_online_meeting = r.optional_bool("isOnlineMeeting");
    out.series_master_id = r.optional_string("seriesMasterId");
    out.type = r.optional_string("type");
    r.optional_with("responseStatus", [&](const json::Value& rs) -> std::optional<std::string> {
        json::ObjectReader rr(rs, "GraphResponseStatus", kWhere);
        if (!rr.ok()) return rr.error();
        out.has_response_status = true;
        out.response = rr.optional_string("response");
        return rr.finish();
    });
    return r.finish();
}

// Cuts the time down to whole seconds and writes it without a zone suffix: 10:15:30.7 becomes
// "10:15:30" after the date.
std::string utc_bound(datetime::SysTime t) {
    return date::format("%Y-%m-%dT%H:%M:%S", date::floor<std::chrono::seconds>(t));
}

}  // namespace

Result<CalendarsResponse> read_calendars(std::string_view body) {
    return parse_with<CalendarsResponse>(body, [](const json::Value& v, CalendarsResponse& out) {
        json::ObjectReader r(v, "CalendarsResponse", kWhere);
        if (!r.ok()) return std::optional<std::string>(r.error());
        r.optional_with(
            "value", [&](const json::Value& list) { return json::records::read_list(list, out.value, read_calendar); });
        out.next_link = r.optional_string("@odata.nextLink");
        return r.finish();
    });
}

Result<DeltaResponse> read_delta(std::string_view body) {
    return parse_with<DeltaResponse>(body, [](const json::Value& v, DeltaResponse& out) {
        json::ObjectReader r(v, "DeltaResponse", kWhere);
        if (!r.ok()) return std::optional<std::string>(r.error());
        r.optional_with("value",
                        [&](const json::Value& list) { return json::records::read_list(list, out.value, read_event); });
        out.next_link = r.optional_string("@odata.nextLink");
        out.delta_link = r.optional_string("@odata.deltaLink");
        return r.finish();
    });
}

// Translates Graph's colour names to hex values. The match is exact and case-sensitive, and an
// unlisted name gives nothing, which leaves the calendar without a colour.
std::optional<std::string> calendar_color_hex(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kColors[] = {
        {"lightBlue", "#a6d1f5"}, {"lightGreen", "#87d28e"},  {"lightOrange", "#fcab73"},
        {"lightGray", "#c0c0c0"}, {"lightYellow", "#f4d07a"}, {"lightTeal", "#9fdcc9"},
        {"lightPink", "#f1a1c4"}, {"lightBrown", "#cfaf8e"},  {"lightRed", "#f88c9b"},
    };
    for (const auto& [n, hex] : kColors)
        if (n == name) return std::string(hex);
    return std::nullopt;
}

RemoteCalendar map_calendar(const GraphCalendar& c) {
    RemoteCalendar out;
    out.external_id = c.id;
    out.name = c.name ? *c.name : c.id;
    // The exact hex colour is preferred. Graph can send it as an empty string, in which case the
    // named colour is tried.
    if (c.hex_color && !c.hex_color->empty())
        out.color = c.hex_color;
    else if (c.color)
        out.color = calendar_color_hex(*c.color);
    out.is_primary = c.is_default_calendar.value_or(false);
    return out;
}

// Builds the address of a full fetch. The window is written into this first address only; the
// links that follow from it are used unchanged, with no bounds added. The calendar id and both
// times are encoded, since the id may hold characters with a meaning in an address.
std::string delta_url(const std::string& base, const std::string& calendar_id, const SyncWindow& window) {
    return base + "/me/calendars/" + encode_component(calendar_id) +
           "/calendarView/delta?startDateTime=" + encode_component(utc_bound(window.start)) +
           "&endDateTime=" + encode_component(utc_bound(window.end));
}

// The slash after the base is part of the test: with a prefix check alone, a link whose host name
// merely begins like the configured one would pass. The base must be given without a slash at its
// end, because this check expects the slash to follow it. A link equal to the base, or an empty
// base, is refused.
bool trusted_link(std::string_view link, std::string_view base) {
    if (base.empty() || link.size() <= base.size()) return false;
    return link.substr(0, base.size()) == base && link[base.size()] == '/';
}

}  // namespace zentik::calendar::graph

namespace zentik::calendar {

// The error code in the body is considered before the status, and the statuses with a meaning of
// their own before the general description. When the body is not a Graph error, the code stays
// empty and the start of the body serves as the message.
FetchError classify_graph(int status, const std::string& body) {
    std::string code;
    std::string message = first_chars(body, 200);
    auto parsed = json::records::parse_with<std::pair<std::string, std::optional<std::string>>>(
        body, [](const json::Value& v, std::pair<std::string, std::optional<std::string>>& out) {
            json::ObjectReader r(v, "GraphErrorBody", json::records::kWhere);
            if (!r.ok()) return std::optional<std::string>(r.error());
            // An error without this object fails the parse; inside it both keys may be missing,
            // and a missing code becomes an empty string.
            r.required_with("error", [&](const json::Value& d) -> std::optional<std::string> {
                json::ObjectReader dr(d, "GraphErrorDetail", json::records::kWhere);
                if (!dr.ok()) return dr.error();
                out.first = dr.optional_string("code").value_or("");
                out.second = dr.optional_string("message");
                return dr.finish();
            });
            return r.finish();
        });
    if (parsed.ok()) {
        code = parsed->first;
        if (parsed->second) message = *parsed->second;
    }
    // These codes mean that the stored delta state can no longer be used. They are tested first so
    // that they lead to a full fetch whatever status they come with, not just with 410.
    if (code == "resyncRequired" || code == "SyncStateInvalid" || code == "SyncStateNotFound")
        return FetchError::cursor_expired();
    if (status == 401) return FetchError::needs_reauth();
    if (status == 410) return FetchError::cursor_expired();
    if (status == 429) return FetchError::rate_limited();
    if (auto redirect = http::redirect_refusal("Graph", status)) return FetchError::other(*redirect);
    std::string described = "Graph HTTP " + std::to_string(status);
    if (!text::trim_ascii(message).empty()) {
        // Gives, for example, "Graph HTTP 404 ErrorItemNotFound: " followed by the message.
        described += " " + code + ": " + message;
    } else {
        // Nothing to quote: no separators left dangling at the end.
        if (!code.empty()) described += " " + code;
        if (text::trim_ascii(body).empty()) described += " with an empty body";
    }
    // Only server errors are marked as transient; a status such as 400 or 403 ends up as an other
    // error with the same description.
    if (status >= 500 && status <= 599) return FetchError::transient(described);
    return FetchError::other(described);
}

namespace {

// Limits both paging loops, so links that keep leading to further pages cannot hold up a sync for
// ever.
constexpr int kPageCap = 50;
constexpr const char* kTooManyPages = "too many pages";
constexpr const char* kUntrustedLink = "untrusted Graph link";

bool blank(const std::string& s) { return text::trim_ascii(s).empty(); }

class MicrosoftProvider final : public Provider {
public:
    explicit MicrosoftProvider(const ProviderEnv& env) : env_(env) {}

    bool supports_cursor() const override { return true; }

    Fetched<std::vector<RemoteCalendar>> list_calendars(const std::string& token) override {
        std::vector<RemoteCalendar> out;
        std::string url = env_.graph_base + "/me/calendars";
        for (int count = 0;;) {
            // Checked before each request, so 50 pages are fetched at most; a list that ends on
            // page 50 has already returned by then.
            if (count >= kPageCap) return FetchError::transient(kTooManyPages);
            ++count;
            http::Request request;
            request.url = url;
            request.headers = {{"Authorization", "Bearer " + token}};
            auto body = send_for_body(*env_.http, std::move(request), classify_graph);
            // An error on a later page discards the calendars collected so far, so a shortened
            // list is never returned as complete.
            if (!body.ok()) return body.error();
            auto page = graph::read_calendars(body.value());
            if (!page.ok()) return FetchError::transient("bad /me/calendars response: " + page.error());
            for (const auto& c : page->value) out.push_back(graph::map_calendar(c));
            if (!page->next_link) return out;
            // The token goes only to the configured Graph address.
            if (!graph::trusted_link(*page->next_link, env_.graph_base)) return FetchError::transient(kUntrustedLink);
            // The link is used whole; it already carries the position in the list, so no query is
            // added.
            url = *page->next_link;
        }
    }

    Fetched<EventsPage> fetch_events(const std::string& token, const std::string& calendar_id, const SyncWindow& window,
                                     const std::optional<std::string>& cursor) override {
        std::string url;
        // The cursor is the delta link of an earlier sync and already contains that sync's time
        // window, so the window passed in is used only for a full fetch.
        if (cursor) {
            // A stored cursor that does not lie under the Graph address is never
            // followed; the calendar is fetched in full instead, which replaces it.
            if (!graph::trusted_link(*cursor, env_.graph_base)) return FetchError::cursor_expired();
            url = *cursor;
        } else {
            url = graph::delta_url(env_.graph_base, calendar_id, window);
        }
        EventsPage result;
        for (int count = 0;;) {
            // The calendar's own fault, not the account's: asking again soon
            // would meet the same cap, and the other calendars still sync.
            if (count >= kPageCap) return FetchError::other(kTooManyPages);
            ++count;
            http::Request request;
            request.url = url;
            // The preferences are repeated for every page because they belong to the request and
            // not to the link. The second asks Graph to give event times in UTC.
            request.headers = {{"Authorization", "Bearer " + token},
                               {"Prefer", "odata.maxpagesize=50"},
                               {"Prefer", "outlook.timezone=\"UTC\""}};
            auto body = send_for_body(*env_.http, std::move(request), classify_graph);
            if (!body.ok()) return body.error();
            auto page = graph::read_delta(body.value());
            if (!page.ok()) return FetchError::transient("bad calendarView/delta response: " + page.error());
            std::vector<RemoteEvent> events;
            std::vector<std::string> removed;
            for (const auto& e : page->value) {
                // Deleted and hidden events take the same way out, so an event that turns private
                // later is withdrawn by its id. This must come before the check of the times,
                // since a deleted entry may have none and would otherwise be skipped without being
                // removed.
                if (e.removed || e.sensitivity == "private" || e.sensitivity == "confidential") {
                    removed.push_back(e.id);
                    continue;
                }
                // The series master only describes the recurrence, and its occurrences come as
                // entries of their own, so keeping it would add an extra event. Entries without a
                // start or an end are passed over without a log line; place_times relies on both
                // being there.
                if (e.type == "seriesMaster" || !e.start || !e.end) continue;
                RemoteEvent ev;
                ev.external_id = e.id;
                ev.series_id = e.series_master_id;
                ev.title = e.subject.value_or("");
                std::optional<std::string> location;
                if (e.location && !blank(*e.location)) location = e.location;
                ev.text_snippet = text_snippet(e.body_preview, location);
                // One event whose times cannot be read (a malformed date, an offset
                // Graph should not send, a zone nobody knows) is passed over with a
                // line; it must not stop its whole calendar.
                if (auto why = place_times(e, ev)) {
                    env_.log("calendar sync: skipped an event: " + *why);
                    continue;
                }
                // A cancelled event stays in the list with its flag set, whereas the Google
                // mapping turns one into a removal.
                ev.is_cancelled = e.is_cancelled.value_or(false);
                // Tentative, away and missing values all count as busy; only "free" does not.
                ev.transparency = e.show_as == "free" ? "free" : "busy";
                ev.is_online_meeting = e.is_online_meeting.value_or(false);
                // The organizer of a meeting has no answer to give and counts as having accepted,
                // as does an event without a response. Values such as "notResponded" fall to the
                // last branch and become "none".
                if (!e.response)
                    ev.my_response = "accepted";
                else if (*e.response == "accepted" || *e.response == "organizer")
                    ev.my_response = "accepted";
                else if (*e.response == "tentativelyAccepted")
                    ev.my_response = "tentative";
                else if (*e.response == "declined")
                    ev.my_response = "declined";
                else
                    ev.my_response = "none";
                events.push_back(std::move(ev));
            }
            // Added page by page in the order received, and handed to the caller only once the
            // last page has been read.
            result.push_page(std::move(events), std::move(removed));
            // A next link means that more pages of the same round follow, so it is handled before
            // the delta link, which closes the round.
            if (page->next_link) {
                if (!graph::trusted_link(*page->next_link, env_.graph_base))
                    return FetchError::transient(kUntrustedLink);
                url = *page->next_link;
                continue;
            }
            if (page->delta_link) {
                // Stored as received; it is compared with the base address when it comes back as
                // the cursor of a later call.
                result.next_cursor = page->delta_link;
                return result;
            }
            // Without a delta link there is no cursor to continue from, so the fetch fails as a
            // whole, and the pages already read are dropped.
            return FetchError::transient("delta page has neither nextLink nor deltaLink");
        }
    }

private:
    // Fills the event's start, end and all-day flag; the reason when a time cannot be read.
    std::optional<std::string> place_times(const graph::GraphEvent& e, RemoteEvent& ev) const {
        // All-day times are read as plain wall-clock values and only their dates are used.
        // Converting them as instants could move the event to the day before or after in the
        // user's zone.
        if (e.is_all_day.value_or(false)) {
            auto s = graph::parse_wall_clock(e.start->date_time);
            if (!s.ok()) return graph::bad_date_time(e.start->date_time, s.error());
            auto t = graph::parse_wall_clock(e.end->date_time);
            if (!t.ok()) return graph::bad_date_time(e.end->date_time, t.error());
            const auto sd = date::floor<date::days>(*s);
            auto ed = date::floor<date::days>(*t);
            // The end day is exclusive, so it must come after the start: 5 May to 5 May becomes 5
            // May to 6 May, one whole day.
            if (ed <= sd) ed = sd + date::days(1);
            ev.starts_at = local_midnight(date::year_month_day(sd), env_.zone);
            ev.ends_at = local_midnight(date::year_month_day(ed), env_.zone);
            ev.all_day = true;
            return std::nullopt;
        }
        // Timed events are real instants, so the zone that comes with each time counts here; the
        // start and the end are resolved separately and may name different zones.
        auto s = graph::graph_instant(*e.start);
        if (!s.ok()) return s.error();
        auto t = graph::graph_instant(*e.end);
        if (!t.ok()) return t.error();
        // An end before the start is replaced by the start, so the event never has a negative
        // length.
        const auto end = *t < *s ? *s : *t;
        ev.starts_at = stamp(*s, env_.zone);
        ev.ends_at = stamp(end, env_.zone);
        ev.all_day = false;
        return std::nullopt;
    }

    ProviderEnv env_;
};

}  // namespace

std::unique_ptr<Provider> make_microsoft_provider(const ProviderEnv& env) {
    return std::make_unique<MicrosoftProvider>(env);
}

}  // namespace zentik::calendar
