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

// Two alike rows: the first one's POST went unanswered and never reached
// Jira; another process is posting the second one, and Jira has stored that
// POST but its answer is still on the way. The worklog is the second row's:
// taken by the first one, it would be lost to that answer (and the first row
// with it).
TEST_F(InterruptedDeleteTest, AWorklogAnotherProcessMayBePostingIsNeitherTakenNorPostedBeside) {
    const Local alike{.issue_key = "ABC-1",
                      .started_at = "2024-03-05T09:00:00+01:00",
                      .started_date = "2024-03-05",
                      .duration_seconds = 1800};
    const auto first = add_local(alike);
    const auto second = add_local(alike);
    exec("UPDATE worklogs SET push_attempt_at = datetime('now'), sent_issue_key = issue_key, sent_started_at = "
         "started_at, sent_duration_seconds = duration_seconds, sent_description = description WHERE id IN (?1, ?2)",
         {first, second});
    exec("UPDATE worklogs SET claim_owner = 'another-host:4242:1', claimed_at = datetime('now') WHERE id = ?1",
         {second});
    const std::string theirs = store.seed("ABC-1", kMe, "2024-03-05T09:00:00.000+0100", 1800, "");

    EXPECT_EQ(error("jira_push_worklog", json{{"worklogId", first}}.dump()),
              "An alike worklog is being sent to Jira by another window or command; try again once it has finished.");
    // An import gives it to the row being posted, the first row's id coming
    // first notwithstanding.
    const auto summary = ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
    EXPECT_EQ(summary["imported"], 0);
    EXPECT_EQ(summary["updated"], 1);
    EXPECT_EQ((*row(first))["jira_worklog_id"], nullptr);
    EXPECT_EQ((*row(second))["jira_worklog_id"], theirs);
    EXPECT_EQ(count_rows("issue_key = 'ABC-1'"), 2);
    EXPECT_EQ(store.worklogs("ABC-1").size(), 1u);

    // That push ends; the first row is then posted on its own.
    exec("UPDATE worklogs SET claim_owner = NULL, claimed_at = NULL WHERE id = ?1", {second});
    ok("jira_push_worklog", json{{"worklogId", first}}.dump());
    EXPECT_EQ(store.worklogs("ABC-1").size(), 2u);
    EXPECT_EQ((*row(second))["jira_worklog_id"], theirs);
    const auto mine = (*row(first))["jira_worklog_id"];
    EXPECT_TRUE(mine.is_string() && mine != theirs) << mine;
    EXPECT_EQ((*row(first))["sync_status"], "synced");

    // Beside two such pushes of alike rows, either may be the worklog's own:
    // the import leaves it to their answers.
    const auto third = add_local(alike);
    const auto fourth = add_local(alike);
    exec("UPDATE worklogs SET push_attempt_at = datetime('now'), sent_issue_key = issue_key, sent_started_at = "
         "started_at, sent_duration_seconds = duration_seconds, sent_description = description, claim_owner = "
         "'another-host:4242:1', claimed_at = datetime('now') WHERE id IN (?1, ?2)",
         {third, fourth});
    store.seed("ABC-1", kMe, "2024-03-05T09:00:00.000+0100", 1800, "");
    const auto beside_two = ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
    EXPECT_EQ(beside_two["imported"], 0);
    EXPECT_EQ(beside_two["updated"], 0);
    EXPECT_EQ((*row(third))["jira_worklog_id"], nullptr);
    EXPECT_EQ((*row(fourth))["jira_worklog_id"], nullptr);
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
