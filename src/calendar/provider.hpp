#pragma once
// Calendar services behind one interface: the provider-neutral records the
// sync engine stores, the failures it acts on, and the helpers the Google and
// Microsoft providers share. Provider calls are blocking; the engine runs them
// on a worker of the runtime.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "db/calendar.hpp"
#include "http/client.hpp"
#include "state/log_sink.hpp"

namespace zentik::calendar {

// What a provider lists and sends is what the tables store.
using RemoteCalendar = db::calendar::CalendarFields;
using RemoteEvent = db::calendar::EventFields;

struct EventsPage {
    std::vector<RemoteEvent> events;
    std::vector<std::string> removed;
    std::optional<std::string> next_cursor;

    // Merges one service page: later pages win, and within one page a removal wins.
    void push_page(std::vector<RemoteEvent> page_events, std::vector<std::string> page_removed);
};

struct SyncWindow {
    datetime::SysTime start;
    datetime::SysTime end;
    // 30 days back and 7 days ahead of `now`, neither bound truncated.
    static SyncWindow around(datetime::SysTime now);
};

struct FetchError {
    enum class Kind { NeedsReauth, RateLimited, CursorExpired, Transient, Other };
    Kind kind = Kind::Other;
    std::optional<std::uint64_t> retry_after;  // RateLimited only
    std::string text;                          // Transient and Other

    static FetchError needs_reauth() { return {Kind::NeedsReauth, std::nullopt, {}}; }
    static FetchError rate_limited(std::optional<std::uint64_t> secs = std::nullopt) {
        return {Kind::RateLimited, secs, {}};
    }
    static FetchError cursor_expired() { return {Kind::CursorExpired, std::nullopt, {}}; }
    static FetchError transient(std::string t) { return {Kind::Transient, std::nullopt, std::move(t)}; }
    static FetchError other(std::string t) { return {Kind::Other, std::nullopt, std::move(t)}; }

    bool operator==(const FetchError&) const = default;
};

// The short text a failure is recorded under.
std::string describe(const FetchError& e);

// A provider answer: the value or the failure.
template <class T>
class Fetched {
public:
    Fetched(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Fetched(FetchError e) : v_(std::in_place_index<1>, std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const FetchError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, FetchError> v_;
};

class Provider {
public:
    virtual ~Provider() = default;
    virtual bool supports_cursor() const = 0;
    virtual Fetched<std::vector<RemoteCalendar>> list_calendars(const std::string& token) = 0;
    // Without a cursor: everything overlapping the window and a fresh cursor.
    // With one: the changes since it.
    virtual Fetched<EventsPage> fetch_events(const std::string& token, const std::string& calendar_id,
                                             const SyncWindow& window, const std::optional<std::string>& cursor) = 0;
};

// What the providers are made from: the shared HTTP client, the services'
// base addresses (constants of the application, fakes in tests) and the zone
// event times are written in.
struct ProviderEnv {
    std::shared_ptr<http::Client> http;
    std::string google_base;
    std::string graph_base;
    const date::time_zone* zone = nullptr;
    // Where lines about events passed over go.
    state::LogSink log = state::write_to_stderr;
};

// "google", "microsoft" or "apple" (exact); anything else:
// "Calendar provider '{}' is not supported yet".
Result<std::unique_ptr<Provider>> provider_for(std::string_view name, const ProviderEnv& env);

std::string text_snippet(const std::optional<std::string>& description, const std::optional<std::string>& location);
// The instant a local calendar day begins, as an RFC 3339 stamp.
std::string local_midnight(date::year_month_day day, const date::time_zone* zone);
std::string encode_component(std::string_view text);
std::optional<std::uint64_t> retry_after_secs(const http::Headers& headers);
// RFC 3339 in the zone, whole seconds, numeric offset: the form of every calendar stamp.
std::string stamp(datetime::SysTime t, const date::time_zone* zone);
// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

using Classifier = FetchError (*)(int status, const std::string& body);
inline constexpr std::chrono::seconds kRequestTimeout{30};
// Sends one prepared request (30 s in all) and gives the body of a 2xx answer;
// every other outcome becomes a FetchError through the classifier. Nothing is retried.
Fetched<std::string> send_for_body(const http::Client& client, http::Request request, Classifier classify);

// The Google and Microsoft classifiers of non-2xx answers.
FetchError classify_google(int status, const std::string& body);
FetchError classify_graph(int status, const std::string& body);

// Provider makers (one per service).
std::unique_ptr<Provider> make_google_provider(const ProviderEnv& env);
std::unique_ptr<Provider> make_microsoft_provider(const ProviderEnv& env);
std::unique_ptr<Provider> make_apple_provider();

}  // namespace zentik::calendar
