/*
 * Plays the Google Calendar and Microsoft Graph servers, and the vendor's sign-in and refresh
 * routes, with canned JSON. For each calendar the fakes hold a full event list, a list of pending
 * changes and a version number. A first read pages through the full list and ends with a sync
 * token made from the version; a read with that token gets the pending changes, which are then
 * merged into the full list. Event data and the expected token are guarded by data_m_.
 */
#include "support/fake_calendar.hpp"

namespace zentik::testing {

namespace {

// Percent-encodes a calendar id so that it fits in one path segment: "a@b" becomes "a%40b". The
// loop uses unsigned char because isalnum must not be given a negative value, and because c >> 4
// has to stay within 0 to 15 as an index into kHex.
std::string encode(const std::string& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// "ev2" with prefix "ev" gives page 2. A missing token or one with another prefix gives page 0,
// the start of the list. stoul throws if no digits follow the prefix.
std::size_t page_number(const std::optional<std::string>& token, const std::string& prefix) {
    if (!token || token->rfind(prefix, 0) != 0) return 0;
    return static_cast<std::size_t>(std::stoul(token->substr(prefix.size())));
}

}  // namespace

namespace google_shapes {

nlohmann::json calendar(const std::string& id, const std::string& summary, bool primary,
                        std::optional<std::string> color) {
    nlohmann::json c = {{"kind", "calendar#calendarListEntry"},
                        {"etag", "\"1\""},
                        {"id", id},
                        {"summary", summary},
                        {"timeZone", "Europe/Berlin"},
                        {"accessRole", "owner"},
                        {"defaultReminders", nlohmann::json::array()}};
    // The two optional fields are left out instead of sent as false or null, so a reader has to
    // cope with their absence.
    if (primary) c["primary"] = true;
    if (color) c["backgroundColor"] = *color;
    return c;
}

// Builds timed events only: both strings go out unchanged under dateTime, whereas all-day events
// use date in Google's format.
nlohmann::json event(const std::string& id, const std::string& summary, const std::string& start,
                     const std::string& end) {
    return {{"kind", "calendar#event"},
            {"id", id},
            {"status", "confirmed"},
            {"summary", summary},
            {"start", {{"dateTime", start}}},
            {"end", {{"dateTime", end}}},
            {"organizer", {{"email", "lead@example.com"}}},
            {"attendees", {{{"email", "me@example.com"}, {"self", true}, {"responseStatus", "accepted"}}}},
            {"reminders", {{"useDefault", true}}}};
}

// Carries only the id and the status, so code that handles a cancellation cannot count on a
// summary or times.
nlohmann::json cancelled(const std::string& id) {
    return {{"kind", "calendar#event"}, {"id", id}, {"status", "cancelled"}};
}

}  // namespace google_shapes

namespace graph_shapes {

// Unlike the Google shape, the default flag is written even when it is false.
nlohmann::json calendar(const std::string& id, const std::string& name, bool is_default) {
    return {{"id", id},
            {"name", name},
            {"color", "lightBlue"},
            {"hexColor", ""},
            {"isDefaultCalendar", is_default},
            {"canEdit", true},
            {"owner", {{"name", "Mia"}, {"address", "mia@example.com"}}}};
}

// Graph sends the time and its zone as separate fields, so one zone argument covers both start and
// end.
nlohmann::json event(const std::string& id, const std::string& subject, const std::string& start,
                     const std::string& end, const std::string& zone) {
    return {{"@odata.etag", "W/\"1\""},
            {"id", id},
            {"subject", subject},
            {"bodyPreview", ""},
            {"isAllDay", false},
            {"isCancelled", false},
            {"showAs", "busy"},
            {"type", "singleInstance"},
            {"start", {{"dateTime", start}, {"timeZone", zone}}},
            {"end", {{"dateTime", end}, {"timeZone", zone}}},
            {"responseStatus", {{"response", "accepted"}, {"time", "0001-01-01T00:00:00Z"}}},
            {"location", {{"displayName", ""}}}};
}

// Graph marks a deletion with an @removed object instead of a status, and no other event fields
// come with it.
nlohmann::json removed(const std::string& id) { return {{"id", id}, {"@removed", {{"reason", "deleted"}}}}; }

}  // namespace graph_shapes

// ---- Google ----

std::string FakeGoogle::events_path(const std::string& calendar_id) {
    return "/calendar/v3/calendars/" + encode(calendar_id) + "/events";
}

// Until expect_token is called any request passes; after that the header must match exactly. It
// takes data_m_ itself, which is why events_reply calls it before taking the lock.
bool FakeGoogle::authorised(const RecordedRequest& r) {
    std::lock_guard l(data_m_);
    return !token_ || r.header("Authorization") == "Bearer " + *token_;
}

// Handlers compare against the token at request time, so a change in mid-test makes requests with
// the earlier token fail with 401.
void FakeGoogle::expect_token(const std::string& token) {
    std::lock_guard l(data_m_);
    token_ = token;
}

// The handler keeps its own copy of the items, so changing the list takes another call. page_size
// must be above zero, or a list with items would yield empty pages with a next token without end.
void FakeGoogle::set_calendars(std::vector<nlohmann::json> items, std::size_t page_size) {
    route("GET", "/calendar/v3/users/me/calendarList", [this, items, page_size](const RecordedRequest& r) {
        if (!authorised(r)) return Reply::json(R"({"error":{"code":401,"message":"Invalid Credentials"}})", 401);
        const std::size_t page = page_number(r.param("pageToken"), "cl");
        nlohmann::json body = {{"kind", "calendar#calendarList"}, {"items", nlohmann::json::array()}};
        // With five items and a page size of 2, "cl1" selects indexes 2 and 3 and hands out "cl2",
        // which selects index 4 and ends the list, as 3 * 2 is not below 5.
        for (std::size_t i = page * page_size; i < items.size() && i < (page + 1) * page_size; ++i)
            body["items"].push_back(items[i]);
        if ((page + 1) * page_size < items.size()) body["nextPageToken"] = "cl" + std::to_string(page + 1);
        return Reply::json(body.dump());
    });
}

// The events go into data_ and not into the handler, so each request sees the current state.
// Pending changes and the version survive a second call.
void FakeGoogle::set_events(const std::string& calendar_id, std::vector<nlohmann::json> events, std::size_t page_size) {
    {
        std::lock_guard l(data_m_);
        data_[calendar_id].events = std::move(events);
        page_size_[calendar_id] = page_size;
    }
    route("GET", events_path(calendar_id),
          [this, calendar_id](const RecordedRequest& r) { return events_reply(calendar_id, r); });
}

// The change stays pending until a read with a sync token hands it out; a read of the full list
// does not show it.
void FakeGoogle::add_change(const std::string& calendar_id, nlohmann::json event) {
    std::lock_guard l(data_m_);
    data_[calendar_id].changes.push_back(std::move(event));
}

// Raising the version makes tokens already issued differ from the current one, so the next sync
// gets 410 and the client has to read the full list again.
void FakeGoogle::expire_sync_tokens(const std::string& calendar_id) {
    std::lock_guard l(data_m_);
    ++data_[calendar_id].version;
}

// The sync token picks the list, the page token picks the slice, and only the last slice changes
// state. The lock is held from there to the end, so the slice and the version belong together.
Reply FakeGoogle::events_reply(const std::string& calendar_id, const RecordedRequest& r) {
    if (!authorised(r)) return Reply::json(R"({"error":{"code":401,"message":"Invalid Credentials"}})", 401);
    std::lock_guard l(data_m_);
    auto& d = data_[calendar_id];
    // A page never exceeds 250 events, even if the test asked for more.
    const std::size_t size = std::min<std::size_t>(page_size_[calendar_id], 250);
    const std::string current = "sync-" + std::to_string(d.version);
    std::vector<nlohmann::json>* source = &d.events;
    if (auto sync = r.param("syncToken")) {
        // Only the most recently issued token matches. An older one is refused, not answered with
        // a partial list.
        if (*sync != current)
            return Reply::json(
                R"({"error":{"code":410,"message":"Sync token is no longer valid, a full sync is required.","errors":[{"domain":"global","reason":"fullSyncRequired"}]}})",
                410);
        source = &d.changes;
    }
    // An "ev" token does not say which list it pages through, so a client paging through changes
    // has to repeat the syncToken on each page.
    const std::size_t page = page_number(r.param("pageToken"), "ev");
    nlohmann::json body = {{"kind", "calendar#events"}, {"summary", calendar_id}, {"items", nlohmann::json::array()}};
    for (std::size_t i = page * size; i < source->size() && i < (page + 1) * size; ++i)
        body["items"].push_back((*source)[i]);
    // A page token and a sync token never come together; the client gets the sync token only once
    // it has read to the end.
    if ((page + 1) * size < source->size()) {
        body["nextPageToken"] = "ev" + std::to_string(page + 1);
    } else {
        if (source == &d.changes) {
            // The changes are handed out once; the next token reports what came after.
            // A change to an event already held replaces it.
            for (auto& c : d.changes) {
                // Removing the old entry by id before appending keeps one copy per event: a
                // changed "e1" replaces the held "e1" and moves to the end.
                std::erase_if(d.events,
                              [&c](const nlohmann::json& e) { return e.value("id", "") == c.value("id", ""); });
                d.events.push_back(c);
            }
            // Cleared only on the last page, because earlier pages index into this list and would
            // skip entries if it shrank.
            d.changes.clear();
        }
        // Full reads raise the version too: one that finishes at version 4 issues "sync-5", and
        // "sync-4" is refused from then on.
        ++d.version;
        body["nextSyncToken"] = "sync-" + std::to_string(d.version);
    }
    return Reply::json(body.dump());
}

// ---- Graph ----

std::string FakeGraph::delta_path(const std::string& calendar_id) {
    return "/v1.0/me/calendars/" + encode(calendar_id) + "/calendarView/delta";
}

// Follows the same rule as the Google fake and also takes data_m_, so delta_reply calls it before
// locking.
bool FakeGraph::authorised(const RecordedRequest& r) {
    std::lock_guard l(data_m_);
    return !token_ || r.header("Authorization") == "Bearer " + *token_;
}

void FakeGraph::expect_token(const std::string& token) {
    std::lock_guard l(data_m_);
    token_ = token;
}

void FakeGraph::set_calendars(std::vector<nlohmann::json> items) {
    nlohmann::json body = {{"@odata.context", "https://graph.microsoft.com/v1.0/$metadata#users('me')/calendars"},
                           {"value", items}};
    // Serialised once, when the list is set, and sent whole: this route has no paging.
    const std::string text = body.dump();
    route("GET", "/v1.0/me/calendars", [this, text](const RecordedRequest& r) {
        if (!authorised(r))
            return Reply::json(
                R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})", 401);
        return Reply::json(text);
    });
}

// As with Google, the data is looked up on each request, but the page size is used as given,
// without an upper limit.
void FakeGraph::set_events(const std::string& calendar_id, std::vector<nlohmann::json> events, std::size_t page_size) {
    {
        std::lock_guard l(data_m_);
        data_[calendar_id].events = std::move(events);
        page_size_[calendar_id] = page_size;
    }
    route("GET", delta_path(calendar_id),
          [this, calendar_id](const RecordedRequest& r) { return delta_reply(calendar_id, r); });
}

void FakeGraph::add_change(const std::string& calendar_id, nlohmann::json event) {
    std::lock_guard l(data_m_);
    data_[calendar_id].changes.push_back(std::move(event));
}

// A $deltatoken selects the changes and must match the version, a $skiptoken continues a read
// already begun, and a request with neither starts a full read.
Reply FakeGraph::delta_reply(const std::string& calendar_id, const RecordedRequest& r) {
    if (!authorised(r))
        return Reply::json(R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})",
                           401);
    std::lock_guard l(data_m_);
    auto& d = data_[calendar_id];
    // Next and delta links are absolute, so a client can follow them as they stand without
    // building a URL.
    const std::string link = base_url() + delta_path(calendar_id);
    std::vector<nlohmann::json>* source = &d.events;
    if (auto delta = r.param("$deltatoken")) {
        if (*delta != "d" + std::to_string(d.version))
            return Reply::json(
                R"({"error":{"code":"SyncStateNotFound","message":"The sync state generation is not found."}})", 410);
        source = &d.changes;
    } else if (!r.param("$skiptoken") && (!r.param("startDateTime") || !r.param("endDateTime"))) {
        // A first read must name both ends of its window. Only their presence is checked; the
        // events are not filtered by them.
        return Reply::json(R"({"error":{"code":"ErrorInvalidParameter","message":"startDateTime is required."}})", 400);
    }
    const std::size_t size = page_size_[calendar_id];
    const std::optional<std::string> skip = r.param("$skiptoken");
    // The letter records which list is being paged, since a next link carries no $deltatoken: "c1"
    // is the second page of changes, "s1" the second page of the full list.
    const std::size_t page = page_number(skip, skip && skip->rfind("c", 0) == 0 ? "c" : "s");
    if (skip && skip->rfind("c", 0) == 0) source = &d.changes;
    nlohmann::json body = {{"@odata.context", "https://graph.microsoft.com/v1.0/$metadata#Collection(event)"},
                           {"value", nlohmann::json::array()}};
    for (std::size_t i = page * size; i < source->size() && i < (page + 1) * size; ++i)
        body["value"].push_back((*source)[i]);
    if ((page + 1) * size < source->size()) {
        // The letter written here is the one the next request is decoded by, so the two places
        // must agree.
        body["@odata.nextLink"] = link + "?$skiptoken=" + (source == &d.changes ? "c" : "s") + std::to_string(page + 1);
    } else {
        if (source == &d.changes) {
            // A change to an event already held replaces it.
            for (auto& c : d.changes) {
                std::erase_if(d.events,
                              [&c](const nlohmann::json& e) { return e.value("id", "") == c.value("id", ""); });
                d.events.push_back(c);
            }
            // As in the Google fake, the changes must last until the final page, because "c"
            // tokens index into them.
            d.changes.clear();
        }
        // Raised at the end of either kind of read, so the link just issued is the only one whose
        // token matches.
        ++d.version;
        body["@odata.deltaLink"] = link + "?$deltatoken=d" + std::to_string(d.version);
    }
    return Reply::json(body.dump());
}

// ---- Vendor ----

void FakeCalendarVendor::serve_sign_in(FakeVendor& vendor, const std::string& provider, const std::string& access,
                                       const std::string& refresh, const std::string& label, std::int64_t expires_in) {
    // Starting works for both providers, but the poll route below accepts only the device code of
    // the one passed in: with "google" that is "dev-google".
    vendor.route("POST", kStart, [](const RecordedRequest& r) {
        // Passing false turns off exceptions: a malformed body yields a discarded value, which is
        // not an object and so ends in the 400 reply.
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        const std::string p = body.is_object() ? body.value("provider", "") : "";
        if (p != "google" && p != "microsoft") return Reply::json(R"({"error":"unsupported_provider"})", 400);
        return Reply::json(
            vendor_shapes::start("dev-" + p, "https://accounts.example.com/device?code=" + p, 600, 1).dump());
    });
    nlohmann::json approval = {{"provider", provider},   {"access_token", access},   {"refresh_token", refresh},
                               {"account_label", label}, {"expires_in", expires_in}, {"token_type", "Bearer"}};
    const std::string text = approval.dump();
    // The first poll with the right code already returns the tokens; there is no pending stage to
    // wait through.
    vendor.route("POST", kPoll, [text, provider](const RecordedRequest& r) {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object() || body.value("device_code", "") != "dev-" + provider)
            return Reply::json(R"({"error":"invalid_device_code"})", 404);
        return Reply::json(text);
    });
}

// Accepts one refresh token, fixed when the route is set, and answers any other with 401
// invalid_grant. To refresh again with a rotated token, a test has to call this again with that
// token as expected.
void FakeCalendarVendor::serve_refresh(FakeVendor& vendor, const std::string& expected, const std::string& new_access,
                                       std::optional<std::string> new_refresh, std::int64_t expires_in) {
    nlohmann::json pair = {{"access_token", new_access}, {"expires_in", expires_in}, {"token_type", "Bearer"}};
    // Without a new token the field is left out, so the client has to keep using the refresh token
    // it already holds.
    if (new_refresh) pair["refresh_token"] = *new_refresh;
    const std::string text = pair.dump();
    vendor.route("POST", kRefresh, [expected, text](const RecordedRequest& r) {
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (body.is_object() && body.value("refresh_token", "") == expected) return Reply::json(text);
        return Reply::json(R"({"error":"invalid_grant"})", 401);
    });
}

}  // namespace zentik::testing
