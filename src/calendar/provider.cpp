/*
 * Holds what the calendar providers share: merging result pages, writing time stamps and snippets,
 * sending a request, and picking a provider by name. A request goes through send_for_body, which
 * returns the body of a successful answer or a FetchError built by the caller's classifier and
 * then adjusted from the headers. Pages are gathered in an EventsPage, whose push_page must be
 * called in the order the pages arrive, because later ones override earlier ones.
 */
#include "calendar/provider.hpp"

#include "http/url.hpp"

#include "common/mask.hpp"
#include "common/text.hpp"

#include <limits>
#include <unordered_set>

namespace zentik::calendar {

// The switch lists every kind and has no default, so a compiler can warn when a new kind is added
// without its text.
std::string describe(const FetchError& e) {
    switch (e.kind) {
        case FetchError::Kind::NeedsReauth: return "needs_reauth";
        case FetchError::Kind::RateLimited: return "rate_limited";
        case FetchError::Kind::CursorExpired: return "sync cursor expired";
        case FetchError::Kind::Transient:
        case FetchError::Kind::Other: return e.text;
    }
    return e.text;
}

// Keeps an id from standing in both lists. With events A and B held, a page that sends a new B and
// removes A leaves the new B in events and A in removed.
void EventsPage::push_page(std::vector<RemoteEvent> page_events, std::vector<std::string> page_removed) {
    if (!page_events.empty()) {
        std::unordered_set<std::string> ids;
        for (const auto& e : page_events) ids.insert(e.external_id);
        // An event that comes back cancels its earlier removal.
        std::erase_if(removed, [&](const std::string& id) { return ids.count(id) > 0; });
        // Older copies go first, so an updated event moves to the end instead of keeping its old
        // place.
        std::erase_if(events, [&](const RemoteEvent& e) { return ids.count(e.external_id) > 0; });
        // A repeated id inside the page keeps its last copy, at that copy's place.
        for (auto& e : page_events) {
            std::erase_if(events, [&](const RemoteEvent& held) { return held.external_id == e.external_id; });
            events.push_back(std::move(e));
        }
    }
    if (!page_removed.empty()) {
        std::unordered_set<std::string> gone(page_removed.begin(), page_removed.end());
        std::erase_if(events, [&](const RemoteEvent& e) { return gone.count(e.external_id) > 0; });
        // Seeded with the removals already held, so an id repeated across pages or inside this one
        // is listed once. The insert copies the id before it is moved into the list.
        std::unordered_set<std::string> held(removed.begin(), removed.end());
        for (auto& id : page_removed) {
            if (held.insert(id).second) removed.push_back(std::move(id));
        }
    }
}

SyncWindow SyncWindow::around(datetime::SysTime now) {
    return SyncWindow{now - std::chrono::seconds(2'592'000), now + std::chrono::seconds(604'800)};
}

std::string stamp(datetime::SysTime t, const date::time_zone* zone) {
    return datetime::format_rfc3339_seconds(t, zone);
}

// Takes each character's length from its UTF-8 lead byte, so a cut does not split a valid
// character: 0xC3 shifted right by 5 is 6, which means two bytes. A byte that is no valid lead
// counts as one character of one byte.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        i += len;
        ++count;
    }
    // A sequence broken off at the end of the text can push i past the size, hence the clamp.
    return std::string(text.substr(0, std::min(i, text.size())));
}

namespace {

std::string trim(std::string_view s) { return std::string(text::trim_ascii(s)); }

}  // namespace

// The limit of 500 characters holds for the description only; the location follows in full on a
// line of its own. Trimming runs last, over the joined text.
std::string text_snippet(const std::optional<std::string>& description, const std::optional<std::string>& location) {
    std::string out = description ? first_chars(*description, 500) : std::string();
    if (location) {
        out += '\n';
        out += *location;
    }
    return trim(out);
}

// Some zones change their clocks at midnight, so 00:00 may not exist. Half-hour steps up to 01:30
// look for the first time that does: with a gap from 00:00 to 01:00, the third try gives 01:00. A
// null zone means UTC.
std::string local_midnight(date::year_month_day day, const date::time_zone* zone) {
    if (!zone) zone = date::locate_zone("UTC");
    const date::local_seconds midnight{date::local_days(day)};
    for (int step = 0; step < 4; ++step) {
        const date::local_seconds wall = midnight + std::chrono::seconds(1800 * step);
        const auto info = zone->get_info(wall);
        if (info.result == date::local_info::unique || info.result == date::local_info::ambiguous) {
            // For a doubled hour the first offset gives the earlier instant.
            const date::sys_seconds at{wall.time_since_epoch() - info.first.offset};
            return stamp(datetime::SysTime(at), zone);
        }
    }
    // Reached when none of the four times exists, as when a zone skips a whole day. It takes
    // midnight UTC of that day, still written in the zone.
    return stamp(datetime::SysTime(date::sys_days(day)), zone);
}

std::string encode_component(std::string_view text) { return http::encode_query_component(text); }

// Understands only the form in seconds; an HTTP date gives no value. If the header is repeated,
// the first one counts.
std::optional<std::uint64_t> retry_after_secs(const http::Headers& headers) {
    const std::string* value = nullptr;
    for (const auto& [name, v] : headers) {
        if (text::iequals_ascii(name, "retry-after")) {
            value = &v;
            break;
        }
    }
    if (!value) return std::nullopt;
    for (unsigned char c : *value) {
        if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::nullopt;
    }
    std::string_view t = text::trim_chars(*value, " \t");
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap round to a small wait. A
        // number too large for 64 bits gives no value.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

Fetched<std::string> send_for_body(const http::Client& client, http::Request request, Classifier classify) {
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
    auto response = client.send(request);
    if (!response.ok()) return FetchError::transient("request failed: " + response.error());
    const auto retry = retry_after_secs(response->headers);
    auto body = response->text();
    if (!body.ok()) return FetchError::transient("reading response failed: " + body.error());
    const int status = response->status;
    if (status >= 200 && status <= 299) return std::move(body).value();
    // Every status outside 200 to 299 comes here, redirects included.
    FetchError e = classify(status, *body);
    // The service's words may repeat the token the request carried.
    for (const auto& [name, value] : request.headers)
        if (text::iequals_ascii(name, "authorization"))
            e.text = mask_secrets(std::move(e.text), authorization_secrets(value));
    // A wait the classifier found itself takes precedence over the header.
    if (e.kind == FetchError::Kind::RateLimited && !e.retry_after) e.retry_after = retry;
    // A 503 that names a wait is treated as rate limiting: with "Retry-After: 120" the caller gets
    // RateLimited and 120 seconds, and the transient text is dropped. Without a readable wait it
    // stays transient.
    if (e.kind == FetchError::Kind::Transient && status == 503 && retry) e = FetchError::rate_limited(retry);
    return e;
}

namespace {

// Making this provider succeeds, so provider_for accepts "apple"; the failure appears only when
// calendars or events are asked for.
class AppleProvider final : public Provider {
public:
    bool supports_cursor() const override { return false; }
    Fetched<std::vector<RemoteCalendar>> list_calendars(const std::string&) override {
        return FetchError::other("unavailable");
    }
    Fetched<EventsPage> fetch_events(const std::string&, const std::string&, const SyncWindow&,
                                     const std::optional<std::string>&) override {
        return FetchError::other("unavailable");
    }
};

}  // namespace

std::unique_ptr<Provider> make_apple_provider() { return std::make_unique<AppleProvider>(); }

Result<std::unique_ptr<Provider>> provider_for(std::string_view name, const ProviderEnv& env) {
    if (name == "google") return make_google_provider(env);
    if (name == "microsoft") return make_microsoft_provider(env);
    if (name == "apple") return make_apple_provider();
    return err("Calendar provider '" + std::string(name) + "' is not supported yet");
}

}  // namespace zentik::calendar
