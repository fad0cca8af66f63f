/*
 * Runs the update, move and delete commands for worklogs against a fake Jira and a local database.
 * A typical test creates a worklog on both sides, forgets the requests recorded so far, calls a
 * command by name with JSON arguments, and then compares the requests sent, the worklogs the fake
 * holds and the local row. The requests are checked by position, so clearing them has to come
 * after the setup and before the command. Refusals are tested the same way, with the expectation
 * that neither side has changed.
 */
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

const char* kNotConfigured = "Jira not configured. Go to Settings to set up connection.";

// Comparisons with a request body go through parsed JSON, so key order and spacing in the body do
// not matter.
json adf(const std::string& text) {
    return {{"type", "doc"},
            {"version", 1},
            {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
}

// What an empty note looks like in Jira: a document without content. It differs from adf(""),
// which would still hold a paragraph with an empty text node.
const json kEmptyDoc = {{"type", "doc"}, {"version", 1}, {"content", json::array()}};

class EditTest : public TwoIssueSyncTest {
protected:
    // A worklog in Jira and its synced local row; answers the row id.
    std::int64_t synced_worklog(const std::string& key = "ABC-1") {
        // Both starts are the same instant, 08:00 UTC and 09:00 at +01:00. Duration and note are
        // left to the defaults, and the expectations below rely on them being 600 seconds and
        // "Notes".
        return synced_pair(key, "2024-03-05T08:00:00.000+0000", "2024-03-05T09:00:00+01:00", "2024-03-05");
    }
    // The row must exist and hold a Jira id: a missing row is dereferenced here, and a null id
    // throws when converted to a string.
    std::string jira_id(std::int64_t id) { return (*row(id))["jira_worklog_id"]; }
};

// Jira gets whole minutes, rounded up, while the row keeps the exact seconds: 125 goes out as 180
// and is stored as 125.
TEST_F(EditTest, MoveDeletesOnTheOldIssueAndAddsOnTheNew) {
    // With this setting both requests of the move carry adjustEstimate=leave; the update test
    // further down runs without it and expects an empty query.
    exec("INSERT INTO settings (key, value) VALUES ('jira_adjust_estimate', 'false')");
    const auto id = synced_worklog();
    // Read before the move, because afterwards the row holds the id of the new worklog and the
    // DELETE could no longer be checked against the old one.
    const std::string old_jira_id = jira_id(id);
    jira.clear_requests();

    EXPECT_EQ(
        ok("jira_move_worklog", json{{"worklogId", id}, {"newIssueKey", "ABC-2"}, {"durationSeconds", 125}}.dump()),
        json(nullptr));

    auto sent = jira.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].path, FakeJiraWorklogs::worklog_path("ABC-1") + "/" + old_jira_id);
    EXPECT_EQ(sent[0].query, "adjustEstimate=leave");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].path, FakeJiraWorklogs::worklog_path("ABC-2"));
    EXPECT_EQ(sent[1].query, "adjustEstimate=leave");
    EXPECT_EQ(
        json::parse(sent[1].body),
        (json{{"timeSpentSeconds", 180}, {"started", "2024-03-05T09:00:00.000+0100"}, {"comment", adf("Notes")}}));

    EXPECT_TRUE(store.worklogs("ABC-1").empty());
    const auto moved = store.worklogs("ABC-2");
    ASSERT_EQ(moved.size(), 1u);
    // The local row survives the move under the same id. Its issue, Jira id and stamp now come
    // from the new worklog, and the start, which was not given, is carried over.
    EXPECT_EQ(*row(id), (json{{"issue_key", "ABC-2"},
                              {"started_at", "2024-03-05T09:00:00+01:00"},
                              {"started_date", "2024-03-05"},
                              {"duration_seconds", 125},
                              {"description", "Notes"},
                              {"sync_status", "synced"},
                              {"jira_worklog_id", moved[0]["id"]},
                              {"jira_updated_at", moved[0]["updated"]},
                              {"sync_error", nullptr},
                              {"sync_error_code", nullptr}}));
}

TEST_F(EditTest, MoveThatCannotBeRecreatedKeepsAPendingDraft) {
    const auto id = synced_worklog();
    const std::string refusal = "Jira API error: HTTP 404 Not Found";  // Jira knows no ABC-9
    // Called directly because the test needs the error code as well as the message.
    auto moved = core.call("jira_move_worklog", json{{"worklogId", id}, {"newIssueKey", "ABC-9"}}.dump());
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(
        moved.error(),
        "Deleted from the old task but couldn't be recreated on ABC-9 \u2014 kept as a pending draft: " + refusal);
    // The refusal's code survives the wrapping.
    EXPECT_EQ(moved.code(), ErrorCode::not_found);
    EXPECT_TRUE(store.worklogs("ABC-1").empty());
    // The row already points at the new issue and has lost its Jira id and stamp, since the
    // worklog they named is gone. That makes it a draft which a later push can post as a new
    // worklog.
    auto r = *row(id);
    EXPECT_EQ(r["issue_key"], "ABC-9");
    EXPECT_EQ(r["sync_status"], "pending");
    EXPECT_EQ(r["jira_worklog_id"], nullptr);
    EXPECT_EQ(r["jira_updated_at"], nullptr);
    // The row stores the bare refusal; the longer text about the pending draft goes to the caller
    // alone.
    EXPECT_EQ(r["sync_error"], refusal);
    EXPECT_EQ(r["sync_error_code"], "not_found");
    // Jira refused the post (an HTTP error status): nothing was stored, so the
    // draft carries no attempt mark (a lost answer would leave one).
    auto mark = core.pool().query_one("SELECT push_attempt_at FROM worklogs WHERE id = ?1", {id});
    // Two things are checked before the double dereference below: that the query succeeded and
    // that it found a row.
    ASSERT_TRUE(mark.ok() && *mark);
    EXPECT_FALSE((*mark)->opt_text("push_attempt_at").has_value());

    // Once the issue exists, a push sends the draft.
    store.add_issue("ABC-9", "New home");
    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), json(nullptr));
    EXPECT_EQ(store.worklogs("ABC-9").size(), 1u);
}

// Fields left out of the arguments are filled from the row, so the PUT carries duration, start and
// comment even when one of them or none was given. The body holds minutes rounded up (1 becomes
// 60, 125 becomes 180) and the row holds the seconds as given.
TEST_F(EditTest, UpdateSendsTheEffectiveValues) {
    struct Case {
        const char* name;
        json args;
        json body;
        std::int64_t stored_seconds;
        std::string stored_description;
        std::string stored_start;
        std::string stored_date;
    };
    // In the last case 23:30 at -05:00 is already 04:30 on 2 May in UTC, yet the row is filed
    // under 1 May, the date written in the start.
    const Case cases[] = {
        {"nothing given resends the row",
         json::object(),
         {{"timeSpentSeconds", 600}, {"started", "2024-03-05T09:00:00.000+0100"}, {"comment", adf("Notes")}},
         600,
         "Notes",
         "2024-03-05T09:00:00+01:00",
         "2024-03-05"},
        {"a second is sent as a minute",
         {{"durationSeconds", 1}},
         {{"timeSpentSeconds", 60}, {"started", "2024-03-05T09:00:00.000+0100"}, {"comment", adf("Notes")}},
         1,
         "Notes",
         "2024-03-05T09:00:00+01:00",
         "2024-03-05"},
        {"an empty description clears Jira's comment",
         {{"description", ""}, {"durationSeconds", 125}},
         {{"timeSpentSeconds", 180}, {"started", "2024-03-05T09:00:00.000+0100"}, {"comment", kEmptyDoc}},
         125,
         "",
         "2024-03-05T09:00:00+01:00",
         "2024-03-05"},
        {"a start in another offset keeps it and is filed under the day it reads",
         {{"startedAt", "2024-05-01T23:30:00-05:00"}},
         {{"timeSpentSeconds", 600}, {"started", "2024-05-01T23:30:00.000-0500"}, {"comment", adf("Notes")}},
         600,
         "Notes",
         "2024-05-01T23:30:00-05:00",
         "2024-05-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = synced_worklog();
        const std::string jid = jira_id(id);
        json args = c.args;
        // Added here because the id exists only once the case has created its worklog.
        args["worklogId"] = id;
        jira.clear_requests();

        EXPECT_EQ(ok("jira_update_worklog", args.dump()), json(nullptr));

        auto sent = jira.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "PUT");
        EXPECT_EQ(sent[0].path, FakeJiraWorklogs::worklog_path("ABC-1") + "/" + jid);
        EXPECT_EQ(sent[0].query, "");
        EXPECT_EQ(json::parse(sent[0].body), c.body);
        auto r = *row(id);
        EXPECT_EQ(r["duration_seconds"], c.stored_seconds);
        EXPECT_EQ(r["description"], c.stored_description);
        EXPECT_EQ(r["started_at"], c.stored_start);
        EXPECT_EQ(r["started_date"], c.stored_date);
        EXPECT_EQ(r["sync_status"], "synced");
        // An update edits the worklog in place, so the Jira id stays and just the stamp moves on.
        EXPECT_EQ(r["jira_worklog_id"], jid);
        // Earlier cases leave their worklogs on the issue, so this case's worklog is the last in
        // the list.
        EXPECT_EQ(r["jira_updated_at"], store.worklogs("ABC-1").back()["updated"]);
    }
}

TEST_F(EditTest, ClearingTheDescriptionClearsJirasComment) {
    struct Case {
        const char* command;
        json args;
        const char* issue_now;
    };
    const Case cases[] = {
        {"jira_update_worklog", {{"description", ""}}, "ABC-1"},
        {"jira_move_worklog", {{"description", ""}, {"newIssueKey", "ABC-2"}}, "ABC-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto id = synced_worklog();
        json args = c.args;
        args["worklogId"] = id;
        jira.clear_requests();

        EXPECT_EQ(ok(c.command, args.dump()), json(nullptr));

        // The last request is the one that carries the comment: the PUT of an update, or the POST
        // that follows the DELETE in a move.
        const auto written = jira.requests().back();
        EXPECT_EQ(json::parse(written.body)["comment"], kEmptyDoc);
        // Jira now holds what the row holds: no text.
        json held;
        // The id is read from the row after the command, because a move gives the worklog a new
        // one. If nothing matches, held stays null and the assertion below stops the test.
        for (const auto& w : store.worklogs(c.issue_now))
            if (w["id"] == jira_id(id)) held = w;
        ASSERT_TRUE(held.is_object());
        // The null default turns a missing comment into a failed comparison instead of an
        // exception.
        EXPECT_EQ(held.value("comment", json()), kEmptyDoc);
        EXPECT_EQ((*row(id))["description"], "");
        // The next case starts from a worklog with a comment again.
        ASSERT_EQ(ok("jira_delete_worklog", json{{"worklogId", id}}.dump()), json(nullptr));
    }
}

// For a move this order matters most: a bad argument noticed after the DELETE would already have
// cost the worklog in Jira. Hence the check that no request went out at all.
TEST_F(EditTest, RefusalsComeBeforeAnyChangeInJira) {
    const auto pending =
        add_local(Local{.issue_key = "ABC-1", .started_at = "2024-03-05T09:00:00+01:00", .started_date = "2024-03-05"});
    // Marked as synced but without a Jira id, so it passes the status check and is stopped by the
    // next one, with a different message.
    const auto no_jira_id = add_local(Local{.issue_key = "ABC-1",
                                            .started_at = "2024-03-05T09:00:00+01:00",
                                            .started_date = "2024-03-05",
                                            .sync_status = "synced"});
    const auto synced = synced_worklog();
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // The limits are tested from outside: 32768 characters is one more than allowed, and -5 is
    // below zero. The largest 64-bit number must appear in the message digit for digit, so it has
    // to survive JSON parsing as an integer. A start without a time gets another message than one
    // that is no date.
    const Case cases[] = {
        {"jira_delete_worklog", {{"worklogId", pending}}, "Worklog is not synced to Jira"},
        {"jira_update_worklog", {{"worklogId", pending}}, "Worklog is not synced to Jira"},
        {"jira_move_worklog", {{"worklogId", pending}, {"newIssueKey", "ABC-2"}}, "Worklog is not synced to Jira"},
        {"jira_delete_worklog", {{"worklogId", no_jira_id}}, "Worklog has no Jira worklog ID"},
        {"jira_update_worklog", {{"worklogId", 4242}}, "Worklog not found"},
        {"jira_update_worklog",
         {{"worklogId", synced}, {"startedAt", "tomorrow"}},
         "Invalid date 'tomorrow': " + std::string(datetime::kInvalid)},
        {"jira_move_worklog",
         {{"worklogId", synced}, {"newIssueKey", "ABC-2"}, {"startedAt", "2024-03-05"}},
         "Invalid date '2024-03-05': " + std::string(datetime::kTooShort)},
        {"jira_update_worklog",
         {{"worklogId", synced}, {"durationSeconds", -5}},
         "Invalid duration: -5 seconds; a worklog cannot be shorter than 0 seconds"},
        {"jira_move_worklog",
         {{"worklogId", synced}, {"newIssueKey", "ABC-2"}, {"durationSeconds", INT64_MAX}},
         "Invalid duration: 9223372036854775807 seconds; a worklog cannot be longer than one week (604800 seconds)"},
        // Longer than Jira keeps in a comment.
        {"jira_update_worklog",
         {{"worklogId", synced}, {"description", std::string(32768, 'x')}},
         "The note is too long for Jira: 32768 characters, at most 32767."},
        {"jira_move_worklog",
         {{"worklogId", synced}, {"newIssueKey", "ABC-2"}, {"description", std::string(40000, 'x')}},
         "The note is too long for Jira: 40000 characters, at most 32767."},
    };
    const auto before = row(synced);
    jira.clear_requests();
    for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args.dump()), c.error) << c.command << c.args;
    EXPECT_TRUE(jira.requests().empty());
    EXPECT_EQ(row(synced), before);

    // Delete reads the row before the connection; update and move the other way round.
    disconnect();
    EXPECT_EQ(error("jira_delete_worklog", R"({"worklogId":4242})"), "Worklog not found");
    EXPECT_EQ(error("jira_delete_worklog", json{{"worklogId", pending}}.dump()), "Worklog is not synced to Jira");
    EXPECT_EQ(error("jira_delete_worklog", json{{"worklogId", no_jira_id}}.dump()), "Worklog has no Jira worklog ID");
    // The id is unknown here too, yet the connection is what gets reported, unlike for the delete
    // above.
    EXPECT_EQ(error("jira_update_worklog", R"({"worklogId":4242})"), kNotConfigured);
    EXPECT_EQ(error("jira_move_worklog", R"({"worklogId":4242,"newIssueKey":"ABC-2"})"), kNotConfigured);
}

// A change Jira refuses leaves the row exactly as it was, the day it is
// filed under included: a start of 23:30 at -05:00 is filed under the day it
// reads as written, which is the next day in the machine's zone.
TEST_F(EditTest, RefusedEditOrMoveLeavesTheRowAsItWas) {
    struct Case {
        const char* name;
        const char* method;
        int status;
        std::string command;
        json args;
    };
    const Case cases[] = {
        {"edit refused", "PUT", 400, "jira_update_worklog", {{"durationSeconds", 1200}, {"description", "Longer"}}},
        {"move refused", "DELETE", 403, "jira_move_worklog", {{"newIssueKey", "ABC-2"}, {"durationSeconds", 1200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = synced_pair("ABC-1", "2024-05-01T23:30:00.000-0500", "2024-05-01T23:30:00-05:00", "2024-05-01",
                                    600, "Late");
        const std::string jira_id = (*row(id))["jira_worklog_id"];
        const auto before = row(id);
        // The refusal is bound to this worklog's path and to the method the command uses first, so
        // a refused move stops at its DELETE and does not get to post.
        jira.route(c.method, FakeJiraWorklogs::worklog_path("ABC-1") + "/" + jira_id,
                   Reply::json(jira_shapes::error({"Refused"}).dump(), c.status));
        json args = c.args;
        args["worklogId"] = id;
        // Any message will do; what counts is that the command fails and the row stays the same.
        EXPECT_NE(error(c.command, args.dump()), "");
        EXPECT_EQ(row(id), before);
        // The day totals confirm the filing from outside the row: 600 on the written day, not the
        // attempted 1200, and nothing on the 2nd, although the start falls there in UTC.
        EXPECT_EQ(ok("get_day_total_seconds", R"({"date":"2024-05-01"})"), 600);
        EXPECT_EQ(ok("get_day_total_seconds", R"({"date":"2024-05-02"})"), 0);
        // Without this the next case would find two rows on the same day and a total of 1200.
        exec("DELETE FROM worklogs");
    }
}

// Covers both ways a delete can succeed: Jira removes the worklog now, or answers that it has
// none. In both the local row disappears.
TEST_F(EditTest, DeleteRemovesTheWorklogFromJiraThenLocally) {
    const auto id = synced_worklog();
    EXPECT_EQ(ok("jira_delete_worklog", json{{"worklogId", id}}.dump()), json(nullptr));
    EXPECT_TRUE(store.worklogs("ABC-1").empty());
    EXPECT_FALSE(row(id));

    // Jira no longer has it (an earlier delete whose answer was lost): the
    // 404 means the delete reached its goal, and the row goes.
    const auto stale = add_local(Local{.issue_key = "ABC-1",
                                       .started_at = "2024-03-05T09:00:00+01:00",
                                       .started_date = "2024-03-05",
                                       .sync_status = "synced",
                                       .jira_worklog_id = "424242"});
    // The answer is set for this one path because no worklog with that id was ever created in the
    // fake.
    jira.route("DELETE", FakeJiraWorklogs::worklog_path("ABC-1") + "/424242",
               Reply::json(jira_shapes::error({"Cannot find worklog with id: 424242"}).dump(), 404));
    EXPECT_EQ(ok("jira_delete_worklog", json{{"worklogId", stale}}.dump()), json(nullptr));
    EXPECT_FALSE(row(stale));
}

}  // namespace
}  // namespace zentik::testing
