// Jira's refusals may quote what the request carried. Every secret of the
// connection (the API token and the Basic pair it travels in, the OAuth access
// token, one renewed away, the refresh token) is masked in the text a command
// answers.
#include <functional>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "jira_core_fixture.hpp"

namespace zentik::commands {
namespace {

using testing::FakeJira;
using testing::FakeVendor;
using testing::JiraCoreTest;
using testing::RecordedRequest;
using testing::Reply;

class JiraSecretMaskingTest : public JiraCoreTest {};

constexpr const char* kEmail = "mia@example.com";

TEST_F(JiraSecretMaskingTest, RefusalsThatQuoteASecretAnswerItMasked) {
    const std::string api_token = "ATATT3xFfGF0-api-SECRET";
    const std::string pair = base64::encode(std::string(kEmail) + ":" + api_token);
    struct Case {
        const char* name;
        std::function<void()> connect;
        std::vector<std::string> secrets;  // what Jira repeats, each must be masked
        std::string path;                  // where the refusal comes from
    };
    const Case cases[] = {
        {"API token",
         [&] {
             st->jira_config.set(state::JiraConfig{jira.base_url(), state::ApiTokenAuth{kEmail, api_token}});
         },
         {api_token, pair},
         FakeJira::kMyself},
        {"OAuth",
         [&] {
             store_grant("oauth-access-SECRET", "oauth-refresh-SECRET", 3600);
             connect_oauth("oauth-access-SECRET");
         },
         {"oauth-access-SECRET", "oauth-refresh-SECRET"},
         "/ex/jira/cloud-1" + std::string(FakeJira::kMyself)},
        {"OAuth renewed after a 401",
         [&] {
             store_grant("old-access-SECRET", "old-refresh-SECRET", 3600);
             connect_oauth("old-access-SECRET");
             vendor.serve_refresh("old-refresh-SECRET", "new-access-SECRET", "new-refresh-SECRET");
         },
         {"old-access-SECRET", "new-access-SECRET", "new-refresh-SECRET"},
         "/ex/jira/cloud-1" + std::string(FakeJira::kMyself)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.connect();
        std::string quoted;
        for (const auto& s : c.secrets) quoted += " [" + s + "]";
        const std::string body =
            nlohmann::json{{"errorMessages", {"Bad request with" + quoted}}, {"errors", {{"token", "was" + quoted}}}}
                .dump();
        jira.route("GET", c.path, [&](const RecordedRequest& r) {
            // The first bearer of a renewal case is refused, as an expired one is.
            if (r.header("Authorization") == "Bearer old-access-SECRET") return Reply::empty(401);
            return Reply::json(body, 400);
        });
        auto r = call("jira_get_myself");
        ASSERT_FALSE(r.ok());
        std::string masked;
        for (std::size_t i = 0; i < c.secrets.size(); ++i) masked += " [***]";
        EXPECT_EQ(r.error(), "Jira API error (400): Bad request with" + masked + "; token: was" + masked);
        for (const auto& s : c.secrets) EXPECT_EQ(r.error().find(s), std::string::npos) << s;
    }
}

}  // namespace
}  // namespace zentik::commands
