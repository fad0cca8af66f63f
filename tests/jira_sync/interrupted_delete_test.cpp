// What the commands answer and count around rows that another process holds
// and rows whose delete in Jira was interrupted.
#include "commands/jira_push.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class InterruptedDeleteTest : public TwoIssueSyncTest {
protected:
    // A synced worklog whose delete left for Jira and was never answered;
    // `arrived`: Jira carried it out.
    std::int64_t interrupted_delete(bool arrived, const std::string& started = "2024-03-05T09:00:00+01:00") {
        const auto id = synced_pair("ABC-1", jira_form(started), started, "2024-03-05", 600, "Notes", "-2 hours");
        const std::string jira_id = (*row(id))["jira_worklog_id"];
        exec("UPDATE worklogs SET delete_sent_at = datetime('now', '-2 hours') WHERE id = ?1", {id});
        if (arrived) store.remove(jira_id);
        return id;
    }

    static std::string jira_form(const std::string& started) {
        // "2024-03-05T09:00:00+01:00" -> "2024-03-05T09:00:00.000+0100"
        return started.substr(0, 19) + ".000" + started.substr(19, 3) + started.substr(23, 2);
    }
};

TEST_F(InterruptedDeleteTest, RowClaimedElsewhereIsSkippedNotFailed) {
    const auto id =
        add_local(Local{.issue_key = "ABC-1", .started_at = "2024-03-05T09:00:00+01:00", .started_date = "2024-03-05"});
    exec("UPDATE worklogs SET claim_owner = 'another-host:4242:1', claimed_at = datetime('now') WHERE id = ?1", {id});
    const auto summary = ok("jira_push_all_pending", R"({"date":"2024-03-05"})");
    EXPECT_EQ(summary, (json{{"total", 0},
                             {"success", 0},
                             {"failed", 0},
                             {"errors",
                              {"ABC-1: This worklog is being sent to Jira by another window or command; try again once "
                               "it has finished."}},
                             {"successful_ids", json::array()}}));
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 0u);
    EXPECT_EQ((*row(id))["sync_status"], "pending");
}

// A push of another process may be waiting for Jira with the row's values:
// a local edit or delete meanwhile would land between its read and its
// "synced" write, so it is refused until that push has finished.
TEST_F(InterruptedDeleteTest, RowClaimedElsewhereIsNotChangedLocally) {
    const auto id =
        add_local(Local{.issue_key = "ABC-1", .started_at = "2024-03-05T09:00:00+01:00", .started_date = "2024-03-05"});
    exec("UPDATE worklogs SET claim_owner = 'another-host:4242:1', claimed_at = datetime('now') WHERE id = ?1", {id});
    const auto before = row(id);
    const std::string busy =
        "This worklog is being sent to Jira by another window or command; try again once it has finished.";
    EXPECT_EQ(error("update_worklog", json{{"id", id}, {"issueKey", "ABC-2"}}.dump()), busy);
    EXPECT_EQ(error("delete_worklog", json{{"id", id}}.dump()), busy);
    EXPECT_EQ(row(id), before);

    exec("UPDATE worklogs SET claim_owner = NULL, claimed_at = NULL WHERE id = ?1", {id});
    EXPECT_EQ(ok("update_worklog", json{{"id", id}, {"issueKey", "ABC-2"}}.dump())["issue_key"], "ABC-2");
    ok("delete_worklog", json{{"id", id}}.dump());
    EXPECT_EQ(row(id), std::nullopt);
}

TEST_F(InterruptedDeleteTest, DeleteFinishedByAPushOrAnImportIsCounted) {
    // The stale push finishes it: a Jira call made and carried out.
    const auto by_push = interrupted_delete(false);
    EXPECT_EQ(
        ok("jira_push_pending_stale", R"({"olderThanHours":1})"),
        (json{{"total", 1}, {"success", 1}, {"failed", 0}, {"errors", json::array()}, {"successful_ids", {by_push}}}));
    EXPECT_EQ(row(by_push), std::nullopt);
    EXPECT_TRUE(store.worklogs("ABC-1").empty());

    // The import finds it gone from its issue's complete list.
    store.seed("ABC-1", kMe, "2024-03-05T14:00:00.000+0100", 600, "Another");
    const auto by_import = interrupted_delete(true, "2024-03-05T10:00:00+01:00");
    const auto summary = ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
    EXPECT_EQ(row(by_import), std::nullopt);
    EXPECT_EQ(summary["deleted"], 1);
    EXPECT_EQ(summary["imported"], 1);
}

TEST_F(InterruptedDeleteTest, ChangeOfARowBeingDeletedFinishesTheDeleteAndSaysSo) {
    struct Case {
        std::string command;
        json args;
    };
    const Case cases[] = {
        {"jira_push_worklog", json::object()},
        {"jira_update_worklog", {{"description", "Edited"}}},
        {"jira_move_worklog", {{"newIssueKey", "ABC-2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto id = interrupted_delete(false);
        json args = c.args;
        args["worklogId"] = id;
        auto answer = core.call(c.command, args.dump());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "This worklog was being deleted in Jira; the delete has been finished.");
        EXPECT_EQ(answer.code(), ErrorCode::not_found);
        EXPECT_EQ(row(id), std::nullopt);
        EXPECT_TRUE(store.worklogs("ABC-1").empty());
        EXPECT_TRUE(store.worklogs("ABC-2").empty());
    }
}

}  // namespace
}  // namespace zentik::testing
