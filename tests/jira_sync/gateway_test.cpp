// A gateway in front of Jira can answer 502 or 504 after Jira carried out
// the request: such an answer leaves the outcome unknown, and the next push
// settles it by reading Jira instead of sending the change a second time or
// taking it for undone.
#include "commands/jira_push.hpp"
#include "jira/text.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class GatewayTest : public TwoIssueSyncTest {
protected:
    std::int64_t synced_worklog() {
        return synced_pair("ABC-1", "2024-03-05T08:00:00.000+0000", "2024-03-05T09:00:00+01:00", "2024-03-05");
    }

    std::string delete_mark(std::int64_t id) {
        auto r = core.pool().query_one("SELECT delete_sent_at FROM worklogs WHERE id = ?1", {id});
        EXPECT_TRUE(r.ok() && *r);
        return r.ok() && *r && !(*r)->is_null("delete_sent_at") ? "marked" : "-";
    }

    std::string note_in_jira(const std::string& key) {
        auto list = store.worklogs(key);
        EXPECT_EQ(list.size(), 1u) << key;
        if (list.size() != 1) return {};
        return list[0].contains("comment")
                   ? jira::extract_adf_text(zentik::json::Json::parse(list[0]["comment"].dump()))
                   : std::string();
    }
};

TEST_F(GatewayTest, StoredThenAnswered5xxIsSettledByTheNextPushNeverSentTwice) {
    for (int status : {502, 504}) {
        SCOPED_TRACE(status);
        exec("DELETE FROM worklogs");
        for (const char* key : {"ABC-1", "ABC-2"})
            for (const auto& w : store.worklogs(key)) store.remove(w["id"]);
        jira.clear_requests();

        // A POST: the next push in the same process finds Jira's copy.
        Local w{.issue_key = "ABC-1",
                .started_at = "2024-03-05T10:00:00+01:00",
                .started_date = "2024-03-05",
                .duration_seconds = 600,
                .description = "Posted once"};
        const auto posted = add_local(w);
        store.gateway_fails_after_store("POST", status);
        auto first = commands::push_one_worklog(core.state(), posted);
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.code(), ErrorCode::internal);
        EXPECT_TRUE(commands::push_one_worklog(core.state(), posted).ok());
        EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 1u);
        ASSERT_EQ(store.worklogs("ABC-1").size(), 1u);
        EXPECT_EQ((*row(posted))["jira_worklog_id"], store.worklogs("ABC-1")[0]["id"]);
        exec("DELETE FROM worklogs");
        for (const auto& x : store.worklogs("ABC-1")) store.remove(x["id"]);

        // A move whose DELETE was carried out: the row is not put back on the
        // deleted worklog; the next push finishes the move and an import keeps it.
        const auto moved = synced_worklog();
        store.gateway_fails_after_store("DELETE", status);
        EXPECT_FALSE(core.call("jira_move_worklog", json{{"worklogId", moved}, {"newIssueKey", "ABC-2"}}.dump()).ok());
        EXPECT_TRUE(store.worklogs("ABC-1").empty());
        EXPECT_NE((*row(moved))["sync_status"], "synced");
        EXPECT_TRUE(commands::push_one_worklog(core.state(), moved).ok());
        ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
        EXPECT_TRUE(store.worklogs("ABC-1").empty());
        ASSERT_EQ(store.worklogs("ABC-2").size(), 1u);
        EXPECT_EQ((*row(moved))["sync_status"], "synced");
        EXPECT_EQ((*row(moved))["issue_key"], "ABC-2");
        EXPECT_EQ((*row(moved))["jira_worklog_id"], store.worklogs("ABC-2")[0]["id"]);
        EXPECT_EQ(count_rows(), 1);
        exec("DELETE FROM worklogs");
        for (const auto& x : store.worklogs("ABC-2")) store.remove(x["id"]);

        // An edit whose PUT was carried out: the row keeps the edit, which
        // the next push brings to Jira again.
        const auto edited = synced_worklog();
        store.gateway_fails_after_store("PUT", status);
        EXPECT_FALSE(
            core.call("jira_update_worklog", json{{"worklogId", edited}, {"description", "Edited"}}.dump()).ok());
        EXPECT_EQ((*row(edited))["description"], "Edited");
        EXPECT_TRUE(commands::push_one_worklog(core.state(), edited).ok());
        EXPECT_EQ((*row(edited))["sync_status"], "synced");
        EXPECT_EQ(note_in_jira("ABC-1"), "Edited");
        exec("DELETE FROM worklogs");
        for (const auto& x : store.worklogs("ABC-1")) store.remove(x["id"]);

        // A delete whose DELETE was carried out stays recorded; the next
        // delete finds it gone and removes the row.
        const auto removed = synced_worklog();
        store.gateway_fails_after_store("DELETE", status);
        EXPECT_FALSE(core.call("jira_delete_worklog", json{{"worklogId", removed}}.dump()).ok());
        EXPECT_EQ(delete_mark(removed), "marked");
        ok("jira_delete_worklog", json{{"worklogId", removed}}.dump());
        EXPECT_EQ(row(removed), std::nullopt);
        EXPECT_TRUE(store.worklogs("ABC-1").empty());
    }
}

}  // namespace
}  // namespace zentik::testing
