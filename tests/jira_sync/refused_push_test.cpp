// A push Jira refused stored nothing there, and the row says so for good:
// later starts of the program (which run the migration again) never turn it
// into a worklog that may be in Jira.
#include "commands/jira_push.hpp"
#include "db/migrations.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class RefusedPushTest : public SyncTest {
protected:
    RefusedPushTest() {
        for (const char* key : {"ABC-1", "ABC-2", "ABC-3"}) store.add_issue(key, "Issue");
    }

    std::int64_t refused_push(const std::string& key, const std::string& started_at, const std::string& note) {
        Local w{.issue_key = key,
                .started_at = started_at,
                .started_date = "2024-03-05",
                .duration_seconds = 600,
                .description = note};
        const auto id = add_local(w);
        auto pushed = core.call("jira_push_worklog", json{{"worklogId", id}}.dump());
        EXPECT_FALSE(pushed.ok());
        EXPECT_EQ((*row(id))["sync_status"], "error");
        return id;
    }
};

TEST_F(RefusedPushTest, RefusedPushStaysARefusalAfterASecondAndAThirdStart) {
    // ABC-1 takes no worklog of this user and cannot be read by them; ABC-3
    // refuses what is sent.
    const json forbidden = jira_shapes::error({"You do not have the permission to see the specified issue."});
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"), Reply::json(forbidden.dump(), 403));
    jira.route("GET", FakeJiraWorklogs::worklog_path("ABC-1"), Reply::json(forbidden.dump(), 403));
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-3"),
               Reply::json(jira_shapes::error({}, {{"timeLogged", "Worklog must not be null."}}).dump(), 400));
    const auto wrong_issue = refused_push("ABC-1", "2024-03-05T09:00:00+01:00", "Planning");
    const auto refused = refused_push("ABC-3", "2024-03-05T10:00:00+01:00", "Standup");
    const auto offline = refused_push("ABC-3", "2024-03-05T11:00:00+01:00", "Review");

    for (int start = 2; start <= 3; ++start) ASSERT_TRUE(db::run_migrations(core.pool()).ok()) << start;
    EXPECT_EQ(count_rows("push_attempt_at IS NOT NULL"), 0);

    // Moved by the user to the right issue, it is posted there.
    ok("update_worklog", json{{"id", wrong_issue}, {"issueKey", "ABC-2"}}.dump());
    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", wrong_issue}}.dump()), nullptr);
    EXPECT_EQ(store.worklogs("ABC-2").size(), 1u);
    EXPECT_EQ((*row(wrong_issue))["sync_status"], "synced");

    // A worklog the user made by hand in Jira, alike in every field, is not
    // taken for the refused row's and survives the row's delete.
    store.seed("ABC-3", kMe, "2024-03-05T10:00:00.000+0100", 600, "Standup", "Mia Krystof");
    jira.clear_requests();
    ok("delete_worklog", json{{"id", refused}}.dump());
    EXPECT_EQ(row(refused), std::nullopt);
    EXPECT_EQ(store.worklogs("ABC-3").size(), 1u);
    EXPECT_EQ(jira.requests().size(), 0u);

    // Without a Jira connection the refused row is deleted all the same.
    disconnect();
    ok("delete_worklog", json{{"id", offline}}.dump());
    EXPECT_EQ(row(offline), std::nullopt);
}

}  // namespace
}  // namespace zentik::testing
