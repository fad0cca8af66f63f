/*
 * Builds the JSON bodies of the OAuth start, token and site answers, and registers a refresh
 * handler that picks between a ready-made token pair and a 401 by the refresh token it is sent.
 */
#include "support/fake_vendor.hpp"

namespace zentik::testing {

namespace vendor_shapes {

nlohmann::json start(const std::string& device_code, const std::string& authorize_url,
                     std::optional<std::int64_t> expires_in, std::optional<std::int64_t> interval) {
    nlohmann::json s = {{"device_code", device_code}, {"authorize_url", authorize_url}};
    // An empty optional leaves the key out instead of writing null, so a test can serve an answer
    // that lacks it.
    if (expires_in) s["expires_in"] = *expires_in;
    if (interval) s["interval"] = *interval;
    return s;
}

nlohmann::json token_pair(const std::string& access_token, const std::string& refresh_token,
                          std::optional<std::int64_t> expires_in) {
    nlohmann::json t = {{"access_token", access_token}, {"refresh_token", refresh_token}, {"token_type", "Bearer"}};
    if (expires_in) t["expires_in"] = *expires_in;
    return t;
}

nlohmann::json site(const std::string& cloud_id, const std::string& url, std::optional<std::string> name) {
    nlohmann::json s = {{"id", cloud_id},
                        {"url", url},
                        {"scopes", {"read:jira-work", "write:jira-work", "read:jira-user", "offline_access"}},
                        {"avatarUrl", "https://site-admin-avatar-cdn.example/avatars/240/site.png"}};
    if (name) s["name"] = *name;
    return s;
}

}  // namespace vendor_shapes

void FakeVendor::serve_refresh(const std::string& expected, const std::string& new_access,
                               const std::string& new_refresh, std::int64_t expires_in) {
    // Rendered once and captured by value, as the handler runs after these arguments are gone. It
    // keeps no state: repeating `expected` gets the same pair again, and `new_refresh` gets 401
    // unless it equals `expected`.
    const std::string pair = vendor_shapes::token_pair(new_access, new_refresh, expires_in).dump();
    route("POST", kRefresh, [expected, pair](const RecordedRequest& r) {
        // With exceptions off, an unparsable body becomes a discarded value, which is no object
        // and so ends in the 401.
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (body.is_object() && body.value("refresh_token", "") == expected) return Reply::json(pair);
        return Reply::json(R"({"error":"invalid_grant"})", 401);
    });
}

}  // namespace zentik::testing
