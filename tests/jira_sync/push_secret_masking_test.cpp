// A refused push whose text quotes the connection's secrets (the API token,
// the Basic pair) keeps them out of the answer and of the row's sync error,
// for the single push and the batch alike.
#include "common/base64.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

constexpr const char* kToken = "ATATT3xFfGF0-api-SECRET";

class PushSecretMaskingTest : public SyncTest {
protected:
    PushSecretMaskingTest() {
        store.add_issue("ABC-1", "Issue");
        jira.serve_myself(jira_shapes::user(kMe, "Mia Krystof"), "Basic " + pair);
        core.state().replace_jira_config(
            state::JiraConfig{jira.base_url(), state::ApiTokenAuth{"mia@example.com", kToken}});
    }
    const std::string pair = base64::encode(std::string("mia@example.com:") + kToken);  // the Basic pair as sent
};

TEST_F(PushSecretMaskingTest, ARefusalQuotingTheTokenIsStoredAndAnsweredMasked) {
    const std::string token = kToken;
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"),
               Reply::json(jira_shapes::error({"Bad credential [" + token + "] in [Basic " + pair + "]"},
                                              {{"worklog", "refused for [" + token + "]"}})
                               .dump(),
                           400));
    const std::string masked = "Jira API error (400): Bad credential [***] in [Basic ***]; worklog: refused for [***]";
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "single");
        Local w;
        w.issue_key = "ABC-1";
        w.started_at = "2024-03-05T09:00:00+01:00";
        w.started_date = "2024-03-05";
        w.duration_seconds = 600;
        const auto id = add_local(w);
        if (batch) {
            const json summary = ok("jira_push_all_pending", R"({"date":"2024-03-05"})");
            EXPECT_EQ(summary.dump().find(token), std::string::npos) << summary;
            EXPECT_EQ(summary.dump().find(pair), std::string::npos) << summary;
        } else {
            EXPECT_EQ(error("jira_push_worklog", json{{"worklogId", id}}.dump()), masked);
        }
        EXPECT_EQ((*row(id))["sync_status"], "error");
        EXPECT_EQ((*row(id))["sync_error"], masked);
        exec("DELETE FROM worklogs");
    }
}

}  // namespace
}  // namespace zentik::testing
