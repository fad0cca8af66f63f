#pragma once
// Fake Google Calendar v3 and Microsoft Graph calendar services on loopback,
// speaking the documented shapes: paged answers, sync tokens and delta links,
// 410 for a stale token, and whatever misbehaviour a test queues on a route.
// Also the vendor service's calendar sign-in and renewal calls.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.hpp"
#include "support/fake_vendor.hpp"

namespace zentik::testing {

namespace google_shapes {
nlohmann::json calendar(const std::string& id, const std::string& summary, bool primary = false,
                        std::optional<std::string> color = std::nullopt);
// A timed event; times are RFC 3339 with offset.
nlohmann::json event(const std::string& id, const std::string& summary, const std::string& start,
                     const std::string& end);
nlohmann::json cancelled(const std::string& id);
}  // namespace google_shapes

namespace graph_shapes {
nlohmann::json calendar(const std::string& id, const std::string& name, bool is_default = false);
// A timed event in UTC wall-clock form ("2024-05-01T09:30:00.0000000").
nlohmann::json event(const std::string& id, const std::string& subject, const std::string& start,
                     const std::string& end, const std::string& zone = "UTC");
nlohmann::json removed(const std::string& id);
}  // namespace graph_shapes

// One calendar's events as a service keeps them: the full list, and the
// changes made since the last sync token was handed out.
struct FakeCalendarData {
    std::vector<nlohmann::json> events;
    std::vector<nlohmann::json> changes;
    int version = 0;  // the current sync token's number
};

class FakeGoogle : public FakeHttpServer {
public:
    // Base address for the provider ("http://127.0.0.1:{port}/calendar/v3").
    std::string api_base() const { return base_url() + "/calendar/v3"; }
    static std::string events_path(const std::string& calendar_id);

    // The calendar list, in one page or split into pages of `page_size`.
    void set_calendars(std::vector<nlohmann::json> items, std::size_t page_size = 250);
    // A calendar's events, served in pages of `page_size` (Google's maxResults caps it at 250).
    void set_events(const std::string& calendar_id, std::vector<nlohmann::json> events, std::size_t page_size = 250);
    // A change that the next incremental fetch of the calendar reports.
    void add_change(const std::string& calendar_id, nlohmann::json event);
    // Makes every sync token handed out so far stale (answers 410).
    void expire_sync_tokens(const std::string& calendar_id);
    // The token the fake expects as Bearer; other tokens get 401.
    void expect_token(const std::string& token);

private:
    Reply events_reply(const std::string& calendar_id, const RecordedRequest& r);
    bool authorised(const RecordedRequest& r);

    std::mutex data_m_;
    std::map<std::string, FakeCalendarData> data_;
    std::map<std::string, std::size_t> page_size_;
    std::optional<std::string> token_;
};

class FakeGraph : public FakeHttpServer {
public:
    std::string api_base() const { return base_url() + "/v1.0"; }
    static std::string delta_path(const std::string& calendar_id);

    void set_calendars(std::vector<nlohmann::json> items);
    // Events served in pages of `page_size` (Graph's odata.maxpagesize).
    void set_events(const std::string& calendar_id, std::vector<nlohmann::json> events, std::size_t page_size = 50);
    void add_change(const std::string& calendar_id, nlohmann::json event);
    void expect_token(const std::string& token);

private:
    Reply delta_reply(const std::string& calendar_id, const RecordedRequest& r);
    bool authorised(const RecordedRequest& r);

    std::mutex data_m_;
    std::map<std::string, FakeCalendarData> data_;
    std::map<std::string, std::size_t> page_size_;
    std::optional<std::string> token_;
};

// The vendor service's calendar sign-in: start answers a device code; poll
// approves with the given token pair and label; refresh renews `refresh`.
struct FakeCalendarVendor {
    static constexpr const char* kStart = "/api/v1/calendar/oauth/start";
    static constexpr const char* kPoll = "/api/v1/calendar/oauth/poll";
    static constexpr const char* kRefresh = "/api/v1/calendar/oauth/refresh";

    static void serve_sign_in(FakeVendor& vendor, const std::string& provider, const std::string& access,
                              const std::string& refresh, const std::string& label, std::int64_t expires_in = 3600);
    // The refresh answers a new pair for the refresh token `expected`, and 401 for any other.
    static void serve_refresh(FakeVendor& vendor, const std::string& expected, const std::string& new_access,
                              std::optional<std::string> new_refresh = std::nullopt, std::int64_t expires_in = 3600);
};

}  // namespace zentik::testing
