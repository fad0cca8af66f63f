// create_worklog, create_worklogs_batch, update_worklog and delete_worklog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/worklogs.hpp"
#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

// rfind with position 0 can match only at the very start, so it does not search the rest of the
// text. An empty prefix matches everything.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(CreateWorklog, StoresTheStartAsWrittenUnderItsLocalDay) {
    struct Case {
        const char* args;
        std::string reply_prefix;  // exact reply, or the start of an error
        std::vector<std::string> rows;
    };
    // The day is computed in the core's zone, while the start keeps the caller's text and offset.
    // 09:00-07:00 is 16:00 UTC and 18:00 in Berlin, so the day stays May 1. A missing description
    // and a null one are both stored as empty text, and an empty issue key is accepted. A start
    // needs both seconds and an offset; the two refused starts each lack one of them.
    const std::vector<Case> cases = {
        // Berlin is two hours east of UTC in May: 23:30 UTC is already the next day there.
        {R"({"issueKey":"A-1","startedAt":"2024-05-01T23:30:00+00:00","durationSeconds":1800,"description":"x"})",
         "{\"id\":1,",
         {"A-1|2024-05-01T23:30:00+00:00|2024-05-02|1800|x|pending"}},
        {R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00:00-07:00","durationSeconds":0})",
         "{\"id\":1,",
         {"A-1|2024-05-01T09:00:00-07:00|2024-05-01|0||pending"}},
        {R"({"issueKey":"","startedAt":"2024-05-01T09:00:00Z","durationSeconds":90,"description":null})",
         "{\"id\":1,",
         {"|2024-05-01T09:00:00Z|2024-05-01|90||pending"}},
        {R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00:00","durationSeconds":60})",
         "error: Invalid started_at: ",
         {}},
        {R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00+02:00","durationSeconds":60})",
         "error: Invalid started_at: ",
         {}},
        {R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00:00Z","durationSeconds":1.5})",
         "error: invalid args `durationSeconds` for command `create_worklog`: invalid type: floating point `1.5`, "
         "expected i64",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A new core for each case makes the created row number 1 and the only row, which the
        // expected replies and rows depend on.
        TrackingCore t("Europe/Berlin");
        auto reply = t.call("create_worklog", c.args);
        EXPECT_TRUE(starts_with(reply, c.reply_prefix)) << reply;
        // Compared after refusals as well: an empty list shows that a refused call stored nothing.
        EXPECT_EQ(t.worklogs(), c.rows);
    }
}

TEST(CreateWorklog, AnswersTheNewRowReadBack) {
    TrackingCore t;
    // The issue exists before the worklog is created, so the answer can carry its summary. That
    // shows the reply is read back with its context and is not an echo of the arguments.
    t.sql("INSERT INTO issues (issue_key, summary, project_key) VALUES ('A-1', 'Fix login', 'A')");
    auto w =
        t.ok("create_worklog", R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00:00+02:00","durationSeconds":60})");
    // Collect the keys before reading any field: `operator[]` on a mutable JSON object adds a
    // missing key as null, which would hide a field the reply lacks. The comparison covers order
    // too, so a field added to the record or moved in it must be changed here as well.
    std::vector<std::string> keys;
    for (auto it = w.begin(); it != w.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "issue_key", "started_at", "duration_seconds", "description",
                                        "sync_status", "jira_worklog_id", "sync_error", "sync_error_code", "created_at",
                                        "updated_at", "issue_summary", "issue_parent_key", "issue_parent_summary",
                                        "issue_status", "calendar_event_title", "calendar_event_color"}));
    EXPECT_EQ(w["sync_status"], "pending");
    EXPECT_EQ(w["issue_summary"], "Fix login");
    EXPECT_EQ(w["description"], "");
    EXPECT_TRUE(w["calendar_event_title"].is_null());
}

TEST(CreateWorklogsBatch, EachItemStandsOnItsOwn) {
    struct Case {
        const char* args;
        std::string reply;  // exact, or the start of an error
        std::size_t rows;
    };
    // Batch items use snake_case names, unlike the camelCase arguments of create_worklog, and may
    // also be arrays holding key, start, duration and description by position. A start that cannot
    // be parsed fails only its own item: three items give two rows and one entry in `failed`. A
    // missing field or a wrong shape is found while the arguments are read, before anything is
    // stored, so the valid first item is not created either.
    const std::vector<Case> cases = {
        {R"({"items":[
            {"issue_key":"A-1","started_at":"2024-05-01T09:00:00+02:00","duration_seconds":60},
            {"issue_key":"B-2","started_at":"yesterday","duration_seconds":60,"description":"x"},
            ["C-3","2024-05-01T11:00:00+02:00",120,null]]})",
         R"({"created":2,"failed":[{"issue_key":"B-2","error":"Invalid started_at: )", 2},
        {R"({"items":[]})", R"({"created":0,"failed":[]})", 0},
        {R"({"items":[
            {"issue_key":"A-1","started_at":"2024-05-01T09:00:00+02:00","duration_seconds":60},
            {"issue_key":"B-2","started_at":"2024-05-01T10:00:00+02:00"}]})",
         "error: invalid args `items` for command `create_worklogs_batch`: missing field `duration_seconds`", 0},
        {R"({"items":{"issue_key":"A-1"}})",
         "error: invalid args `items` for command `create_worklogs_batch`: invalid type: map, expected a sequence", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        TrackingCore t;
        auto reply = t.call("create_worklogs_batch", c.args);
        EXPECT_TRUE(starts_with(reply, c.reply)) << reply;
        EXPECT_EQ(t.worklogs().size(), c.rows);
    }
}

TEST(CreateWorklogsBatch, DatabaseFailureOfOneItemIsReportedAndTheRestGoOn) {
    TrackingCore t;
    // The trigger makes SQLite itself refuse one key. ABORT undoes only the failing statement, so
    // rows written by other statements stay.
    t.sql("CREATE TRIGGER refuse BEFORE INSERT ON worklogs WHEN NEW.issue_key = 'BAD-1' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The refused item comes first, so the second row can exist only if the batch goes on after a
    // failure.
    auto reply = t.ok("create_worklogs_batch", R"({"items":[
        {"issue_key":"BAD-1","started_at":"2024-05-01T09:00:00+02:00","duration_seconds":60},
        {"issue_key":"A-1","started_at":"2024-05-01T10:00:00+02:00","duration_seconds":60}]})");
    EXPECT_EQ(reply["created"], 1);
    ASSERT_EQ(reply["failed"].size(), 1u);
    EXPECT_EQ(reply["failed"][0]["issue_key"], "BAD-1");
    // Looks for the trigger's own word only, as the rest of the text comes from the database
    // layer.
    EXPECT_NE(reply["failed"][0]["error"].get<std::string>().find("refused"), std::string::npos);
    EXPECT_EQ(t.worklogs(), std::vector<std::string>{"A-1|2024-05-01T10:00:00+02:00|2024-05-01|60||pending"});
}

// Every command that stores a duration takes 0 to one week and refuses the
// rest with a clear text, storing nothing of that worklog.
TEST(WorklogDurations, OnlyZeroToOneWeekIsStoredByCreateBatchAndUpdate) {
    const std::string too_short = "a worklog cannot be shorter than 0 seconds";
    const std::string too_long = "a worklog cannot be longer than one week (604800 seconds)";
    // Tests both limits and their nearest neighbours outside: 604800 is 7 times 86400 and still
    // accepted, 604801 is not. The two extreme values fit a 64-bit integer, so they pass the
    // argument reader and have to be stopped by the range check.
    const std::pair<std::int64_t, std::string> durations[] = {
        {0, ""},
        {604800, ""},
        {-1, too_short},
        {-5, too_short},
        {INT64_MIN, too_short},
        {604801, too_long},
        {INT64_MAX, too_long},
    };
    for (const auto& [seconds, fault] : durations) {
        SCOPED_TRACE(seconds);
        const std::string n = std::to_string(seconds);
        // For -1 this gives "Invalid duration: -1 seconds; a worklog cannot be shorter than 0
        // seconds". An empty refusal marks an accepted length and selects the branch below.
        const std::string refusal = fault.empty() ? "" : "Invalid duration: " + n + " seconds; " + fault;
        TrackingCore t;
        // This row becomes id 1, the target of the updates below. Its description and its 60
        // seconds must survive a refused update.
        t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description) "
              "VALUES ('A-1', '2024-05-01T09:00:00+02:00', '2024-05-01', 60, 'kept')");
        const std::vector<std::string> before = t.worklogs();

        auto created =
            t.call("create_worklog",
                   R"({"issueKey":"B-2","startedAt":"2024-05-01T10:00:00+02:00","durationSeconds":)" + n + "}");
        // The tested length sits beside a valid item, so a refusal must cost C-3 alone and D-4
        // must be stored in either case.
        auto batch = t.call("create_worklogs_batch", R"({"items":[
            {"issue_key":"C-3","started_at":"2024-05-01T11:00:00+02:00","duration_seconds":)" +
                                                         n + R"(},
            {"issue_key":"D-4","started_at":"2024-05-01T12:00:00+02:00","duration_seconds":60}]})");
        // The description changes in the same call, so a refused duration also shows that no part
        // of the edit is written.
        auto updated = t.call("update_worklog", R"({"id":1,"description":"edited","durationSeconds":)" + n + "}");

        if (refusal.empty()) {
            EXPECT_TRUE(starts_with(created, "{\"id\":2,")) << created;
            EXPECT_EQ(batch, R"({"created":2,"failed":[]})");
            EXPECT_TRUE(starts_with(updated, "{\"id\":1,")) << updated;
            // The three rows are B-2, C-3 and the updated row 1. D-4 is not counted because its 60
            // seconds match none of the accepted lengths; adding 60 to the table would break this
            // count.
            EXPECT_EQ(t.lines("SELECT COUNT(*) FROM worklogs WHERE duration_seconds = " + n),
                      std::vector<std::string>{"3"});
        } else {
            EXPECT_EQ(created, "error: " + refusal);
            EXPECT_EQ(batch, R"({"created":1,"failed":[{"issue_key":"C-3","error":")" + refusal + R"("}]})");
            EXPECT_EQ(updated, "error: " + refusal);
            // A refused length is the call's own fault, as a refused note is.
            for (const auto& [command, args] :
                 {std::pair<const char*, std::string>{"create_worklog", R"({"issueKey":"B-2","startedAt":)"
                                                                        R"("2024-05-01T10:00:00+02:00",)"
                                                                        R"("durationSeconds":)" +
                                                                            n + "}"},
                  {"update_worklog", R"({"id":1,"durationSeconds":)" + n + "}"}}) {
                // Calls the core directly because the text from `t.call` does not carry the error
                // code. These repeated calls are refused too, and the row comparison below would
                // show it if they had stored something.
                auto r = t.core().call(command, args);
                ASSERT_FALSE(r.ok()) << command;
                EXPECT_EQ(error_code_name(r.code()), "invalid_args") << command;
            }
            // The rows as they were plus D-4: this proves at once that row 1 is unchanged and that
            // B-2 and C-3 were not stored.
            std::vector<std::string> after = before;
            after.push_back("D-4|2024-05-01T12:00:00+02:00|2024-05-01|60||pending");
            EXPECT_EQ(t.worklogs(), after);
        }
    }
}

// One worklog seeded in each status; `updated_at` starts at a fixed old stamp.
class UpdateWorklog : public ::testing::Test {
protected:
    // A null `sync_error` is bound as SQL NULL, not as empty text. The tests address the row as id
    // 1, so it has to be the first worklog of a new or reset table.
    void seed(const char* status, const char* sync_error) {
        t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, "
              "sync_status, sync_error, updated_at) VALUES ('A-1', '2024-05-01T09:00:00+02:00', '2024-05-01', 60, "
              "'old', ?1, ?2, '2000-01-01 00:00:00')",
              {std::string(status), sync_error ? db::Value(std::string(sync_error)) : db::Value(nullptr)});
    }
    // Reads row 1 as one line of fields joined by bars. The last field is 1 while `updated_at`
    // still holds the seeded stamp and 0 once it was written, so no test needs to know the current
    // time. "gone" stands for a missing row.
    std::string row() {
        auto l = t.lines("SELECT issue_key, started_at, started_date, duration_seconds, description, sync_status, "
                         "COALESCE(sync_error, 'NULL'), updated_at = '2000-01-01 00:00:00' FROM worklogs WHERE id = 1");
        return l.empty() ? "gone" : l.front();
    }
    // The zone decides the expected days: moving the start to 23:30 UTC must also move the date to
    // May 2. Each test gets its own fixture and so its own core.
    TrackingCore t{"Europe/Berlin"};
};

TEST_F(UpdateWorklog, ChangesOnlyTheGivenFields) {
    struct Case {
        const char* status;
        const char* args;
        std::string reply_prefix;
        std::string row;  // the last field: 1 when updated_at was left alone
    };
    // An edit without fields writes nothing, so a failed row keeps its error and its stamp. A real
    // edit of a failed row sets it to pending and clears the error. An empty description clears
    // the text, whereas null counts as not given: null with 5 seconds leaves "old" in place. A
    // synced row is refused even when the edit is empty.
    const std::vector<Case> cases = {
        {"error", R"({"id":1})", "{\"id\":1,", "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|old|error|push failed|1"},
        {"error", R"({"id":1,"description":"new"})", "{\"id\":1,",
         "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|new|pending|NULL|0"},
        {"pending", R"({"id":1,"description":""})", "{\"id\":1,",
         "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60||pending|NULL|0"},
        {"pending", R"({"id":1,"description":null,"durationSeconds":5})", "{\"id\":1,",
         "A-1|2024-05-01T09:00:00+02:00|2024-05-01|5|old|pending|NULL|0"},
        {"pending", R"({"id":1,"issueKey":"B-2","startedAt":"2024-05-01T23:30:00+00:00"})", "{\"id\":1,",
         "B-2|2024-05-01T23:30:00+00:00|2024-05-02|60|old|pending|NULL|0"},
        // A start that cannot be read is refused and nothing at all is written.
        {"pending", R"({"id":1,"description":"new","startedAt":"2024-05-01 09:00"})",
         "error: Invalid started_at: ", "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|old|pending|NULL|1"},
        {"synced", R"({"id":1})", "error: Cannot edit a synced worklog",
         "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|old|synced|NULL|1"},
        {"synced", R"({"id":1,"description":"new"})", "error: Cannot edit a synced worklog",
         "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|old|synced|NULL|1"},
        {"pending", R"({"id":2,"description":"new"})", "error: Worklog not found",
         "A-1|2024-05-01T09:00:00+02:00|2024-05-01|60|old|pending|NULL|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.args);
        t.sql("DELETE FROM worklogs");
        // SQLite keeps the highest id used in an AUTOINCREMENT table here, and deleting rows does
        // not lower it. Without this reset the second case would seed id 2, and its edit of id 1
        // would find nothing.
        t.sql("DELETE FROM sqlite_sequence WHERE name = 'worklogs'");
        // Only the error status gets an error text, which lets the cases tell a cleared error from
        // one that was never there.
        seed(c.status, std::string(c.status) == "error" ? "push failed" : nullptr);
        auto reply = t.call("update_worklog", c.args);
        EXPECT_TRUE(starts_with(reply, c.reply_prefix)) << reply;
        // Checked after refusals too, so an edit that wrote first and failed later would be
        // noticed.
        EXPECT_EQ(row(), c.row);
    }
}

TEST_F(UpdateWorklog, AnswerIsTheRowAsStoredAfterTheEdit) {
    seed("error", "push failed");
    // `seed` leaves the error code empty, so it is set here; otherwise its null in the answer
    // would prove nothing.
    t.sql("UPDATE worklogs SET sync_error_code = 'network' WHERE id = 1");
    auto w = t.ok("update_worklog", R"({"id":1,"durationSeconds":90})");
    EXPECT_EQ(w["duration_seconds"], 90);
    EXPECT_EQ(w["sync_status"], "pending");
    EXPECT_TRUE(w["sync_error"].is_null());
    EXPECT_TRUE(w["sync_error_code"].is_null());
    // The seeded stamp lies far in the past, so the inequality holds however fast the test runs.
    EXPECT_NE(w["updated_at"], "2000-01-01 00:00:00");
}

TEST_F(UpdateWorklog, MovingAMeetingWorklogKeepsItsCalendarLink) {
    seed("pending", nullptr);
    // The rows go in from account to calendar to event to decision, because each one names the id
    // of a row before it. The decision then ties the event to worklog 1.
    t.sql("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'me')");
    t.sql("INSERT INTO calendar_calendars (id, account_id, external_id, name, color) VALUES (1, 1, 'c', 'W', '#fff')");
    t.sql("INSERT INTO calendar_events (id, calendar_id, external_id, title, starts_at, ends_at) VALUES "
          "(1, 1, 'e', 'Standup', '2024-05-01T07:00:00Z', '2024-05-01T07:15:00Z')");
    t.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES "
          "(1, 'logged', 'A-1', 1, 'manual')");
    auto w = t.ok("update_worklog", R"({"id":1,"issueKey":"B-2"})");
    EXPECT_EQ(w["issue_key"], "B-2");
    EXPECT_EQ(w["calendar_event_title"], "Standup");
    // The decision must still name worklog 1 after the move. Its own issue key is not compared
    // here.
    EXPECT_EQ(t.lines("SELECT status, worklog_id FROM calendar_event_decisions"), std::vector<std::string>{"logged|1"});
}

TEST(UpdateStatement, TextAndBindingsFollowTheFixedOrder) {
    commands::WorklogChanges only_description;
    only_description.description = "x";
    // The result has two layers: the outer one tells success from an error, the inner optional
    // tells whether there is anything to write. Both are checked before the statement is read.
    auto s = commands::worklog_update_statement(7, only_description, zone_named("Europe/Berlin"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->has_value());
    // SQL evaluates every right-hand side against the row as it was before the update. That is why
    // the `sync_error` tests still see 'error' although `sync_status` is set in the same
    // statement, and why the four `sent_` columns are filled together while `sent_started_at` was
    // null. They take the old values, even of a column this edit changes, and only for a row with
    // a push attempt or a Jira id.
    EXPECT_EQ((*s)->sql,
              "UPDATE worklogs SET description = ?1, updated_at = datetime('now'), sync_status = CASE WHEN "
              "sync_status = 'error' THEN 'pending' ELSE sync_status END, sync_error = CASE WHEN sync_status = "
              "'error' THEN NULL ELSE sync_error END, sync_error_code = CASE WHEN sync_status = 'error' THEN NULL "
              "ELSE sync_error_code END, sent_issue_key = CASE WHEN (push_attempt_at IS NOT NULL OR "
              "jira_worklog_id IS NOT NULL) AND sent_started_at IS NULL THEN issue_key ELSE sent_issue_key END, "
              "sent_started_at = CASE WHEN (push_attempt_at IS NOT NULL OR jira_worklog_id IS NOT NULL) AND "
              "sent_started_at IS NULL THEN started_at ELSE sent_started_at END, sent_duration_seconds = CASE WHEN "
              "(push_attempt_at IS NOT NULL OR jira_worklog_id IS NOT NULL) AND sent_started_at IS NULL THEN "
              "duration_seconds ELSE sent_duration_seconds END, sent_description = CASE WHEN (push_attempt_at IS "
              "NOT NULL OR jira_worklog_id IS NOT NULL) AND sent_started_at IS NULL THEN description ELSE "
              "sent_description END, delete_sent_at = NULL WHERE id = ?2");
    // The id is bound last, after the changed values, and numbers are bound as decimal text.
    EXPECT_EQ((*s)->params, (std::vector<db::Value>{std::string("x"), std::string("7")}));

    commands::WorklogChanges all;
    // The fields are set in another order than the statement lists them, which shows that the
    // builder fixes the order and not the caller.
    all.issue_key = "B-2";
    all.duration_seconds = 90;
    all.description = "d";
    all.started_at = "2024-05-01T23:30:00Z";
    auto a = commands::worklog_update_statement(7, all, zone_named("Europe/Berlin"));
    ASSERT_TRUE(a.ok());
    // Only the part before `updated_at` is compared; the fixed rest is covered by the first
    // statement.
    EXPECT_EQ((*a)->sql.substr(0, (*a)->sql.find(", updated_at")),
              "UPDATE worklogs SET duration_seconds = ?1, description = ?2, started_at = ?3, started_date = ?4, "
              "issue_key = ?5");
    // The start yields two bindings, its text and its local day: 23:30 UTC is 01:30 on May 2 in
    // Berlin. Four changed fields therefore make five values, and the id becomes the sixth.
    EXPECT_EQ((*a)->params,
              (std::vector<db::Value>{std::string("90"), std::string("d"), std::string("2024-05-01T23:30:00Z"),
                                      std::string("2024-05-02"), std::string("B-2"), std::string("7")}));

    // No changes give success without a statement, not an UPDATE that would only touch the stamp.
    auto none = commands::worklog_update_statement(7, {}, zone_named("Europe/Berlin"));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST(DeleteWorklog, RefusesSyncedAndMissingRows) {
    struct Case {
        const char* status;
        const char* args;
        std::string reply;
        std::size_t rows_left;
    };
    // Success answers JSON null. The pending row beside the unknown id 99 must remain, so a delete
    // that ignored its id would be caught.
    const std::vector<Case> cases = {
        {"pending", R"({"id":1})", "null", 0},
        {"error", R"({"id":1})", "null", 0},
        {"synced", R"({"id":1})", "error: Cannot delete a synced worklog", 1},
        {"pending", R"({"id":99})", "error: Worklog not found", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.args);
        TrackingCore t;
        t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, sync_status) "
              "VALUES ('A-1', '2024-05-01T09:00:00+02:00', '2024-05-01', 60, ?1)",
              {std::string(c.status)});
        EXPECT_EQ(t.call("delete_worklog", c.args), c.reply);
        EXPECT_EQ(t.worklogs().size(), c.rows_left);
    }
}

TEST(DeleteWorklog, MeetingDecisionStaysLoggedWithoutItsWorklog) {
    TrackingCore t;
    // In a new database this worklog gets id 1, the number the decision below refers to, so it has
    // to be created first.
    t.ok("create_worklog", R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00:00+02:00","durationSeconds":60})");
    t.sql("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'me')");
    t.sql("INSERT INTO calendar_calendars (id, account_id, external_id, name) VALUES (1, 1, 'c', 'W')");
    t.sql("INSERT INTO calendar_events (id, calendar_id, external_id, title, starts_at, ends_at) VALUES "
          "(1, 1, 'e', 'Standup', '2024-05-01T07:00:00Z', '2024-05-01T07:15:00Z')");
    t.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES "
          "(1, 'logged', 'A-1', 1, 'manual')");
    EXPECT_EQ(t.call("delete_worklog", R"({"id":1})"), "null");
    // The worklog reference becomes NULL, while the decision itself and its status stay.
    EXPECT_EQ(t.lines("SELECT event_id, status, worklog_id FROM calendar_event_decisions"),
              std::vector<std::string>{"1|logged|NULL"});
    // Ids are never reused.
    EXPECT_EQ(t.ok("create_worklog",
                   R"({"issueKey":"A-1","startedAt":"2024-05-01T09:00:00+02:00","durationSeconds":1})")["id"],
              2);
}

}  // namespace
}  // namespace zentik::testing
