#pragma once
// Connecting Jira by OAuth through the vendor service: start a device
// sign-in, poll it until approved, list the Jira sites the grant reaches and
// make one of them the current connection. The token helpers live in
// jira_access.hpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.hpp"
#include "commands/jira_access.hpp"
#include "common/result.hpp"
#include "jira/user_records.hpp"
#include "json/value.hpp"

namespace zentik::commands {

struct JiraOauthStart {
    std::string device_code;
    std::string authorize_url;
    std::uint64_t expires_in = 600;
    std::uint64_t interval = 5;
};
void to_json(json::Json& j, const JiraOauthStart& s);

struct JiraOauthPollResult {
    std::string status;
};
void to_json(json::Json& j, const JiraOauthPollResult& r);

struct JiraSite {
    std::string cloud_id;
    std::string name;
    std::string url;

    bool operator==(const JiraSite&) const = default;
};
void to_json(json::Json& j, const JiraSite& s);

Result<JiraOauthStart> jira_oauth_start(Context& ctx);
Result<JiraOauthPollResult> jira_oauth_poll(Context& ctx, std::string device_code);
Result<std::vector<JiraSite>> jira_oauth_list_sites(Context& ctx);
Result<jira::JiraUser> jira_oauth_select_site(Context& ctx, std::string cloud_id, std::string site_url);

// The sites of an accessible-resources answer: elements with text `id` and an
// http(s) `url`, the url without trailing '/', the name or else the url.
Result<std::vector<JiraSite>> parse_accessible_resources(std::string_view text);

}  // namespace zentik::commands
