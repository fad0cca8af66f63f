#pragma once
// A fake vendor service on loopback (the Jira OAuth start, poll and refresh
// calls) with builders for its answers.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.hpp"

namespace zentik::testing {

namespace vendor_shapes {

nlohmann::json start(const std::string& device_code, const std::string& authorize_url,
                     std::optional<std::int64_t> expires_in = 600, std::optional<std::int64_t> interval = 5);
nlohmann::json token_pair(const std::string& access_token, const std::string& refresh_token,
                          std::optional<std::int64_t> expires_in = 3600);
// One element of the Atlassian gateway's accessible-resources answer.
nlohmann::json site(const std::string& cloud_id, const std::string& url, std::optional<std::string> name);

}  // namespace vendor_shapes

class FakeVendor : public FakeHttpServer {
public:
    static constexpr const char* kStart = "/api/v1/jira/oauth/start";
    static constexpr const char* kPoll = "/api/v1/jira/oauth/poll";
    static constexpr const char* kRefresh = "/api/v1/jira/oauth/refresh";
    static constexpr const char* kAccessibleResources = "/oauth/token/accessible-resources";

    // The refresh answers a new pair for the refresh token `expected`, and 401 for any other.
    void serve_refresh(const std::string& expected, const std::string& new_access, const std::string& new_refresh,
                       std::int64_t expires_in = 3600);
};

}  // namespace zentik::testing
