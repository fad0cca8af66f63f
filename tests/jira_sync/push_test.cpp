/*
 * Drives the worklog push commands against a fake Jira and a real local database, then checks the
 * three places an outcome shows: the command's answer, the worklog row and the requests or
 * worklogs the fake holds. Local rows are made through the fixture, pushed singly, by day, by
 * range or by age, and read back. Many cases stage a push whose outcome is unknown, by holding,
 * garbling or refusing the fake's answer, and then check that a later push, import or edit leaves
 * one Jira worklog per row. Loops over cases share one database and one fake, so they clear rows,
 * stored worklogs and noted requests wherever a later count depends on it.
 */
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <tuple>

#include "commands/jira_push.hpp"
#include "datetime/datetime.hpp"
#include "db/worklogs.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using commands::PushCandidate;
using commands::PushSummary;
using nlohmann::json;

// Goes through the program's own serialiser and parses the text again, so a comparison covers the
// field names and value types a caller receives. Parsed objects compare without regard to key
// order.
json as_json(const commands::PushSummary& s) { return json::parse(zentik::json::Json(s).dump()); }

// Accepts a text only when it equals one of the date parser's messages in full. The comparison is
// by content because the left side is a std::string, so a message with anything added before or
// after it does not pass.
bool is_fault_text(const std::string& s) {
    for (const char* f : {datetime::kOutOfRange, datetime::kImpossible, datetime::kNotEnough, datetime::kInvalid,
                          datetime::kTooShort, datetime::kTooLong, datetime::kBadFormat})
        if (s == f) return true;
    return false;
}

// Seconds round up to the next full minute, with one minute as the floor: 61 becomes 120, 119 also
// becomes 120, and 3600 is already whole and stays. Zero and the negative -5 both end at 60.
TEST(PushConversions, TimeSpentIsWholeMinutesOfAtLeastOne) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 60},    {1, 60},    {59, 60}, {60, 60},    {61, 120},
                                                           {119, 120}, {121, 180}, {-5, 60}, {3600, 3600}};
    for (auto [seconds, sent] : cases) EXPECT_EQ(commands::jira_time_spent(seconds), sent) << seconds;
}

// The conversion rewrites the form and leaves the clock time and offset alone: 09:07 at +05:30
// goes out as 09:07 with +0530, not shifted to UTC. Z becomes +0000, and the fraction is written
// as .000 whatever the stored one was.
TEST(PushConversions, StartKeepsItsOwnOffsetInJirasForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-05T09:07:00+01:00", "2024-03-05T09:07:00.000+0100"},
        {"2024-03-05T08:07:00Z", "2024-03-05T08:07:00.000+0000"},
        {"2024-03-05T09:07:00+05:30", "2024-03-05T09:07:00.000+0530"},
        // Jira keeps whole seconds: a finer start is sent cut to the second.
        {"2024-03-05T09:07:00.5+01:00", "2024-03-05T09:07:00.000+0100"},
        {"2024-03-05T09:07:00.123456-03:00", "2024-03-05T09:07:00.000-0300"},
    };
    for (auto [stored, sent] : cases) {
        auto r = commands::format_for_jira(stored);
        ASSERT_TRUE(r.ok()) << stored << ": " << r.error();
        EXPECT_EQ(*r, sent);
    }
    // Inputs that must be refused: a space where the T belongs, plain words, month 13 and the
    // empty text. The last one still gives a well-formed message, with nothing between the quotes.
    for (const char* bad : {"2024-03-05 09:07", "yesterday", "2024-13-05T09:07:00Z", ""}) {
        auto r = commands::format_for_jira(bad);
        ASSERT_FALSE(r.ok()) << bad;
        // The message quotes the input and then gives the parser's reason. The prefix is checked
        // with an ASSERT because the next line cuts the text at the prefix's length, which means
        // nothing if the prefix is absent.
        const std::string prefix = "Invalid date '" + std::string(bad) + "': ";
        ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
        EXPECT_TRUE(is_fault_text(r.error().substr(prefix.size()))) << r.error();
    }
}

// Common ground for the push tests: issues to log against, a short way to make an unsent row, and
// a pause that records its length instead of sleeping. Derived classes add a test parameter and no
// state of their own.
class PushTest : public SyncTest {
protected:
    // These are the keys the tests use freely. A test that needs another key has to add that issue
    // itself, as the one with slashes in its key does.
    PushTest() {
        for (const char* key : {"ABC-1", "ABC-2", "ABC-3", "ABC-4", "ABC-5"}) store.add_issue(key, "Issue");
    }

    // Makes a row that has never been pushed; it relies on the fixture's default status being
    // "pending". The local date stays 2024-03-05 whatever start is passed, even an unreadable one,
    // so a push of that day still selects the row.
    std::int64_t pending(const std::string& key, const std::string& started_at = "2024-03-05T09:00:00+01:00",
                         std::int64_t seconds = 600, const std::string& description = "") {
        Local w;
        w.issue_key = key;
        w.started_at = started_at;
        w.started_date = "2024-03-05";
        w.duration_seconds = seconds;
        w.description = description;
        return add_local(w);
    }

    // Fills in the id alone and leaves the other fields blank. The batch tests still expect
    // messages that begin with the issue key, so the push has to take the key from the row as it
    // stands then, not from the candidate.
    std::vector<PushCandidate> candidates(const std::vector<std::int64_t>& ids) {
        std::vector<PushCandidate> out;
        for (auto id : ids) out.push_back(PushCandidate{id, "", "", 0, ""});
        return out;
    }

    // Collects the pauses asked for during the whole test. A test that checks two pushes
    // separately clears it in between.
    std::vector<std::chrono::milliseconds> pauses;
    // Returns at once after noting the length, which keeps the paced batches and the retried
    // writes fast. The lambda holds a pointer to the fixture and appends without a lock; the tests
    // that pass it run the push on their own thread and wait for it to return.
    commands::Pause recording_pause() {
        return [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    }
};

// Each case pushes one row and follows it from the request sent to the state written back. The
// issue keys all differ, so a lookup by key later in the loop finds that case's worklog alone
// although the fake is not emptied.
TEST_F(PushTest, PushSendsExactlyTheWorklogAndMarksTheRowSynced) {
    struct Case {
        const char* name;
        std::string key;
        std::string started_at;
        std::int64_t seconds;
        std::string description;
        std::optional<std::string> adjust_setting;
        std::string path;
        std::string query;
        json body;
    };
    // Jira's document form of a plain note: a doc holding one paragraph holding one text. The
    // extra pair of braces around each content entry makes it a one-element array; with a pair
    // fewer, the JSON library would read the members as a single object.
    const json comment = {
        {"type", "doc"},
        {"version", 1},
        {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "Fixed the login"}}}}}}}};
    // The lengths show the rounding in a real request: 3601 seconds is 60 minutes and 1 second, so
    // 61 minutes or 3660 is sent, while 59 and 0 both become 60. The estimate is left alone for
    // the exact setting "false" and for neither a missing setting nor "FALSE". The last key must
    // have its slashes escaped, or the path would lead to another resource.
    const Case cases[] = {
        {"comment, adjusting",
         "ABC-1",
         "2024-03-05T09:07:00+01:00",
         3601,
         "Fixed the login",
         std::nullopt,
         "/rest/api/3/issue/ABC-1/worklog",
         "",
         {{"timeSpentSeconds", 3660}, {"started", "2024-03-05T09:07:00.000+0100"}, {"comment", comment}}},
        {"no comment, estimate left",
         "ABC-2",
         "2024-03-05T08:07:00Z",
         59,
         "",
         "false",
         "/rest/api/3/issue/ABC-2/worklog",
         "adjustEstimate=leave",
         {{"timeSpentSeconds", 60}, {"started", "2024-03-05T08:07:00.000+0000"}}},
        {"only exactly false leaves it",
         "ABC-3",
         "2024-03-05T09:07:00.5+05:30",
         0,
         "Fixed the login",
         "FALSE",
         "/rest/api/3/issue/ABC-3/worklog",
         "",
         {{"timeSpentSeconds", 60}, {"started", "2024-03-05T09:07:00.000+0530"}, {"comment", comment}}},
        {"key is one path segment",
         "ABC-1/../myself",
         "2024-03-05T09:07:00+01:00",
         120,
         "",
         std::nullopt,
         "/rest/api/3/issue/ABC-1%2F..%2Fmyself/worklog",
         "",
         {{"timeSpentSeconds", 120}, {"started", "2024-03-05T09:07:00.000+0100"}}},
    };
    store.add_issue("ABC-1/../myself", "Odd key");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the setting first means a case without a value tests a missing setting, not one
        // left behind by the case before.
        exec("DELETE FROM settings WHERE key = 'jira_adjust_estimate'");
        if (c.adjust_setting)
            exec("INSERT INTO settings (key, value) VALUES ('jira_adjust_estimate', ?1)", {*c.adjust_setting});
        // Needed for the count of one request below, which would otherwise include the earlier
        // cases.
        jira.clear_requests();
        const auto id = pending(c.key, c.started_at, c.seconds, c.description);

        // A successful single push answers with JSON null; what Jira returned is found on the row.
        EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), json(nullptr));

        auto sent = jira.requests();
        // One request also shows that a first push does not search Jira for an earlier copy. The
        // ASSERT protects the indexing that follows.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].query, c.query);
        EXPECT_EQ(sent[0].header("Authorization"), kAuth);
        EXPECT_EQ(sent[0].header("Accept"), "application/json");
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        // Whole bodies are compared, so a field too many fails as surely as one missing. That is
        // how the cases with an empty description show that no comment member is sent.
        EXPECT_EQ(json::parse(sent[0].body), c.body);

        const auto in_jira = store.worklogs(c.key);
        ASSERT_EQ(in_jira.size(), 1u);
        auto r = row(id);
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["sync_status"], "synced");
        // The id and the update time come from Jira's answer. They are compared with what the fake
        // stored, not with fixed texts, because the fake makes them up.
        EXPECT_EQ((*r)["jira_worklog_id"], in_jira[0]["id"]);
        EXPECT_EQ((*r)["jira_updated_at"], in_jira[0]["updated"]);
        EXPECT_EQ((*r)["sync_error"], nullptr);
        EXPECT_EQ((*r)["duration_seconds"], c.seconds);  // the local length stays unrounded
    }
}

// Refusals that are decided locally. The id 4242 appears twice, once connected and once not, and
// the differing answers show that the connection is checked before the row is looked up.
TEST_F(PushTest, SinglePushRefusals) {
    Local synced{.issue_key = "ABC-1",
                 .started_at = "2024-03-05T09:00:00+01:00",
                 .started_date = "2024-03-05",
                 .sync_status = "synced",
                 .jira_worklog_id = "777",
                 .jira_updated_at = "x"};
    const auto synced_id = add_local(synced);
    struct Case {
        const char* name;
        bool connected;
        std::int64_t id;
        std::string error;
    };
    const Case cases[] = {
        {"synced row", true, synced_id, "Worklog already synced"},
        {"no such row", true, 4242, "Worklog not found"},
        {"not connected comes first", false, 4242, "Jira not configured. Go to Settings to set up connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case in both directions, so no case inherits the connection state of the
        // one before it.
        c.connected ? connect() : disconnect();
        EXPECT_EQ(error("jira_push_worklog", json{{"worklogId", c.id}}.dump()), c.error);
    }
    // Checked once after the loop: none of the refusals may have cost a request.
    EXPECT_TRUE(jira.requests().empty());
}

// The text Jira gives in its error body must reach the caller and the row word for word, behind
// the status code. The row becomes "error" but stays open to another push.
TEST_F(PushTest, RefusedSinglePushKeepsJirasTextOnTheRow) {
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"),
               Reply::json(jira_shapes::error({"You do not have the permission to log work."}).dump(), 403));
    const auto id = pending("ABC-1");
    const std::string refusal = "Jira API error (403): You do not have the permission to log work.";
    EXPECT_EQ(error("jira_push_worklog", json{{"worklogId", id}}.dump()), refusal);
    EXPECT_EQ((*row(id))["sync_status"], "error");
    EXPECT_EQ((*row(id))["sync_error"], refusal);

    // An "error" row is pushed again by the single push, and the error goes away.
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"),
               [this](const RecordedRequest&) { return Reply::json(R"({"id":"555","updated":"u1"})", 201); });
    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), json(nullptr));
    EXPECT_EQ((*row(id))["sync_status"], "synced");
    EXPECT_EQ((*row(id))["jira_worklog_id"], "555");
    EXPECT_EQ((*row(id))["sync_error"], nullptr);
}

// A failed push stores the error's code beside its text, for the single push
// and the batch alike, and the push that succeeds later clears both.
TEST_F(PushTest, FailedPushStoresTheCodeBesideTheTextAndSuccessClearsIt) {
    // One row of the table gives Jira's answer and what must be stored for it. The text is only a
    // beginning because the parse failure ends with the parser's own wording.
    struct Case {
        const char* name;
        Reply answer;
        std::string text;  // the start of the stored text
        const char* code;
    };
    // An empty body falls back to the status line, as in "HTTP 401 Unauthorized", while a body
    // with Jira's messages gives the code in brackets and the message. Of these, 401 and 404 have
    // codes of their own and 403 shares "internal" with the unreadable answer. That last one has
    // status 201, so success is not judged by the status alone.
    const Case cases[] = {
        {"refused credentials", Reply::empty(401), "Jira API error: HTTP 401 Unauthorized", "unauthorized"},
        {"no such issue",
         Reply::json(jira_shapes::error({"Issue does not exist or you do not have permission to see it."}).dump(), 404),
         "Jira API error (404): Issue does not exist or you do not have permission to see it.", "not_found"},
        {"forbidden", Reply::empty(403), "Jira API error: HTTP 403 Forbidden", "internal"},
        {"an answer that is not Jira's", Reply::text(201, "<html>proxy</html>", "text/html"),
         "Failed to parse response: ", "internal"},
    };
    // The same table runs through both ways of pushing, so the stored text and code cannot drift
    // apart between them.
    for (bool batch : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (batch ? " (batch)" : ""));
            jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"), c.answer);
            const auto id = pending("ABC-1");
            if (batch) {
                auto summary =
                    commands::push_pending_rows(core.state(), candidates({id}), std::nullopt, recording_pause());
                ASSERT_TRUE(summary.ok()) << summary.error();
                // The batch as a whole succeeds even though its row failed; a refusal is counted
                // in the summary and is not the call's own error.
                EXPECT_EQ((*summary).failed, 1u);
            } else {
                error("jira_push_worklog", json{{"worklogId", id}}.dump());
            }
            auto r = *row(id);
            EXPECT_EQ(r["sync_status"], "error");
            // A position of 0 from rfind with start 0 means the text begins with the expected
            // words. The whole stored text is printed on failure.
            EXPECT_EQ(r["sync_error"].get<std::string>().rfind(c.text, 0), 0u) << r["sync_error"];
            EXPECT_EQ(r["sync_error_code"], c.code);
            // The listing carries the code to the interface.
            auto listed = ok("get_worklogs", json{{"filter", {{"sync_status", "error"}}}}.dump());
            // One listed row is expected because the filter asks for "error" rows and the previous
            // case's row was deleted at the end of its round.
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0]["sync_error_code"], c.code);

            // The row is not in Jira yet: the retry searches first, then posts.
            jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"),
                       [](const RecordedRequest&) { return Reply::json(R"({"id":"555","updated":"u1"})", 201); });
            // The routed handlers answer without putting anything in the fake's store, so even
            // after the unreadable 201 there is no copy to find and this push has to post.
            EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), json(nullptr));
            r = *row(id);
            EXPECT_EQ(r["sync_status"], "synced");
            EXPECT_EQ(r["sync_error"], nullptr);
            EXPECT_EQ(r["sync_error_code"], nullptr);
            // Without this the next round's listing by status could meet older rows, and its count
            // of one would rest on the cases before it.
            exec("DELETE FROM worklogs");
        }
    }
}

// Nothing answers: the stored code says it was the network.
TEST_F(PushTest, PushWithNoAnswerStoresTheNetworkCode) {
    // Port 1 on the local machine stands for a Jira that cannot be reached: with nothing listening
    // there, the connection fails without any HTTP answer.
    core.state().replace_jira_config(
        state::JiraConfig{"http://127.0.0.1:1", state::ApiTokenAuth{"mia@example.com", "tok"}});
    const auto id = pending("ABC-1");
    const std::string e = error("jira_push_worklog", json{{"worklogId", id}}.dump());
    // Only the beginning is fixed, since the rest is the network layer's wording. The row must
    // then hold exactly the text the caller got, whatever that wording is.
    EXPECT_EQ(e.rfind("Request failed: ", 0), 0u) << e;
    auto r = *row(id);
    EXPECT_EQ(r["sync_error"], e);
    EXPECT_EQ(r["sync_error_code"], "network");
}

// The refused row sits in the middle of five, so the test covers both the rows before the failure
// and those after it. The order of the successful ids follows the order of the candidates.
TEST_F(PushTest, BatchWithOneRefusalReportsItAndGoesOn) {
    jira.route(
        "POST", FakeJiraWorklogs::worklog_path("ABC-3"),
        Reply::json(jira_shapes::error({"Issue does not exist or you do not have permission to see it."}).dump(), 400));
    // Ids are collected in key order, so ids[2] is the row for ABC-3, the one whose post is
    // refused.
    std::vector<std::int64_t> ids;
    for (const char* key : {"ABC-1", "ABC-2", "ABC-3", "ABC-4", "ABC-5"}) ids.push_back(pending(key));

    auto summary = commands::push_pending_rows(core.state(), candidates(ids), std::nullopt, recording_pause());
    ASSERT_TRUE(summary.ok()) << summary.error();
    // The summary's error puts the issue key in front of Jira's text so that a reader can tell the
    // rows apart. The refused row counts in the total of 5 and has no place among the successful
    // ids.
    EXPECT_EQ(as_json(*summary),
              (json{{"total", 5},
                    {"success", 4},
                    {"failed", 1},
                    {"errors",
                     {"ABC-3: Jira API error (400): Issue does not exist or you do not have permission "
                      "to see it."}},
                    {"successful_ids", {ids[0], ids[1], ids[3], ids[4]}}}));
    // One Jira call at a time, 200 ms apart.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, commands::kPushPacing));
    EXPECT_EQ(count_rows("sync_status = 'synced'"), 4);
    EXPECT_EQ((*row(ids[2]))["sync_status"], "error");
    // Four and not five: the routed refusal for ABC-3 stores nothing in the fake.
    EXPECT_EQ(store.worklog_count(), 4u);
}

// A start that cannot be converted fails its own row before any request is made for it. The rows
// after it are still pushed.
TEST_F(PushTest, BatchMarksAnUnreadableStartAndGoesOn) {
    const auto a = pending("ABC-1");
    const auto b = pending("ABC-2");
    // A space in place of the T makes the start unreadable, while the row's date remains valid.
    const auto bad = pending("ABC-3", "2024-03-05 09:00");
    const auto d = pending("ABC-4");

    auto summary =
        commands::push_pending_rows(core.state(), candidates({a, b, bad, d}), std::nullopt, recording_pause());
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ((*summary).total, 4u);
    EXPECT_EQ((*summary).success, 3u);
    EXPECT_EQ((*summary).failed, 1u);
    EXPECT_EQ((*summary).successful_ids, (std::vector<std::int64_t>{a, b, d}));
    ASSERT_EQ((*summary).errors.size(), 1u);
    // The parser's reason after the colon is left open here; the prefix shows which row and which
    // value were refused.
    EXPECT_EQ((*summary).errors[0].rfind("ABC-3: Invalid date '2024-03-05 09:00': ", 0), 0u);
    auto r = row(bad);
    EXPECT_EQ((*r)["sync_status"], "error");
    // The row stores the bare message and the summary adds the key. Putting the key back in front
    // must give the same text, so the two cannot report different reasons.
    EXPECT_EQ("ABC-3: " + (*r)["sync_error"].get<std::string>(), (*summary).errors[0]);
    // Four candidates give two pauses: one between a and b, one between b and d. The unreadable
    // row makes no call and therefore adds no wait.
    EXPECT_EQ(pauses.size(), 2u);  // only between the three Jira calls
    EXPECT_TRUE(store.worklogs("ABC-3").empty());
}

// Candidates are a snapshot, so the batch must look at each row again before sending. A row that
// has been synced or deleted by then is left out of the total as well, and is neither a success
// nor a failure.
TEST_F(PushTest, BatchSkipsRowsSyncedOrGoneSinceTheSelection) {
    const auto a = pending("ABC-1");
    const auto synced_meanwhile = pending("ABC-2");
    const auto deleted_meanwhile = pending("ABC-3");
    exec("UPDATE worklogs SET sync_status = 'synced', jira_worklog_id = '1' WHERE id = ?1", {synced_meanwhile});
    exec("DELETE FROM worklogs WHERE id = ?1", {deleted_meanwhile});

    // The two rows to be skipped come before the one to be sent. A batch that paused for each
    // candidate instead of each Jira call would show up in the empty pause list below.
    auto summary = commands::push_pending_rows(core.state(), candidates({synced_meanwhile, deleted_meanwhile, a}),
                                               std::nullopt, recording_pause());
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(as_json(*summary),
              (json{{"total", 1}, {"success", 1}, {"failed", 0}, {"errors", json::array()}, {"successful_ids", {a}}}));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 1u);
    // The count over all requests also rules out a search or a post for the skipped rows, which
    // the count for ABC-1 alone would not.
    EXPECT_EQ(jira.requests().size(), 1u);
}

// The second push is a single push (false) or the day's batch (true).
class OverlapTest : public PushTest, public ::testing::WithParamInterface<bool> {};

// Both pushes want the same row, and the row's lease makes the second wait for the first. Once it
// gets the lease it must read the row again: going by the "pending" state seen earlier would post
// a second worklog.
TEST_P(OverlapTest, OverlappingPushesAddAWorklogOnce) {
    const bool second_is_batch = GetParam();
    const auto id = pending("ABC-1");
    // From here the fake stores a posted worklog but keeps its answer back until released, which
    // freezes the first push between Jira's write and its own.
    store.hold_adds(true);

    // Runs on its own thread because the call cannot return until the answer is released further
    // down.
    auto first = std::async(std::launch::async, [&] { return commands::push_one_worklog(core.state(), id); });
    ASSERT_TRUE(jira.wait_for("POST", FakeJiraWorklogs::worklog_path("ABC-1"), 1));
    // The fake notes the request before its handler stores the worklog.
    ASSERT_TRUE(eventually([&] { return store.worklogs("ABC-1").size() == 1; }));
    // The second push starts while Jira has the worklog but has not answered yet.
    auto second = std::async(std::launch::async, [&]() -> std::string {
        // Both kinds of second push are turned into one text, the summary or the error, so that a
        // single comparison below serves both parameters.
        if (!second_is_batch) {
            auto s = commands::push_one_worklog(core.state(), id);
            return s.ok() ? "ok" : s.error();
        }
        auto s = core.call("jira_push_all_pending", R"({"date":"2024-03-05"})");
        return s.ok() ? s.value().dump() : s.error();
    });
    // Releasing before the second push is queued on the lease could let the first finish early,
    // and the two would then never overlap. The lease's count of waiters is the sign that the
    // overlap is real.
    ASSERT_TRUE(eventually([&] { return core.state().worklog_leases.waiting(id) == 1; }));
    jira.release_held();

    EXPECT_TRUE(first.get().ok());
    // The batch chose the row while it was still "pending", then found it synced when its turn
    // came, so it reports zeros and no error. The single push was asked for this very row and
    // therefore says why it did nothing.
    EXPECT_EQ(second.get(), second_is_batch ? R"({"total":0,"success":0,"failed":0,"errors":[],"successful_ids":[]})"
                                            : "Worklog already synced");
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 1u);
    EXPECT_EQ(store.worklog_count(), 1u);
    EXPECT_EQ((*row(id))["sync_status"], "synced");
}

INSTANTIATE_TEST_SUITE_P(SecondPush, OverlapTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DayBatch" : "Single"; });

// Jira stored the worklog but its answer was lost: the row is "error", and the
// next push (single or batch) adopts Jira's worklog instead of adding a copy.
class LostAnswerTest : public PushTest, public ::testing::WithParamInterface<const char*> {};

// The failed answer leaves the outcome unknown, so the retry searches Jira by what was sent and
// takes over the match. The row must end with the id and update time of the worklog that was
// already there.
TEST_P(LostAnswerTest, NextPushAdoptsTheWorklogJiraAlreadyHas) {
    const auto id = pending("ABC-1", "2024-03-05T09:00:00+01:00", 600, "notes");
    // The next add is stored as usual, but its answer is replaced by the parameter's text. Later
    // adds are answered normally.
    store.garble_adds(1, GetParam());
    auto first = core.call("jira_push_worklog", json{{"worklogId", id}}.dump());
    // The wording of the failure differs with the parameter, so the test looks at the fact of
    // failing and not at the text.
    ASSERT_FALSE(first.ok());
    EXPECT_EQ((*row(id))["sync_status"], "error");
    ASSERT_EQ(store.worklog_count(), 1u);
    const std::string jira_id = store.worklogs("ABC-1")[0]["id"];

    // Forgets the first post; a count of zero below then means that the retry itself posted
    // nothing.
    jira.clear_requests();
    // The user's retry.
    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), nullptr);
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 0u);
    EXPECT_EQ(store.worklog_count(), 1u);
    EXPECT_EQ((*row(id))["sync_status"], "synced");
    EXPECT_EQ((*row(id))["jira_worklog_id"], jira_id);
    EXPECT_EQ((*row(id))["jira_updated_at"], store.worklogs("ABC-1")[0]["updated"]);
}

// Different ways for an answer to be unusable: not JSON at all, an id that is a number instead of
// a string, an id given twice, and a text cut off inside a value. All must count as an unknown
// outcome, since the worklog has been stored in each case.
INSTANTIATE_TEST_SUITE_P(Answers, LostAnswerTest,
                         ::testing::Values("<html>gateway</html>", R"({"id":10000,"updated":"x"})",
                                           R"({"id":"1","id":"2","updated":"x"})", R"({"id":"100)"));

// The day push leaves "error" rows alone, so a row whose answer was lost in a batch is picked up
// by the push of old rows. That path must search before posting, as the single one does.
TEST_F(PushTest, LostAnswerInABatchIsAdoptedByTheStalePush) {
    const auto a = pending("ABC-1");
    const auto b = pending("ABC-2", "2024-03-05T10:00:00+01:00");
    // Applies to one add, and a is the first row pushed, so a loses its answer and b is read
    // normally.
    store.garble_adds(1, "not json");
    ok("jira_push_all_pending", R"({"date":"2024-03-05"})");
    EXPECT_EQ((*row(a))["sync_status"], "error");
    EXPECT_EQ((*row(b))["sync_status"], "synced");
    // The failed push has only just touched the row. Moving its update time back 49 hours puts it
    // past the 48-hour limit used below.
    exec("UPDATE worklogs SET updated_at = datetime('now', '-49 hours') WHERE id = ?1", {a});

    jira.clear_requests();
    auto summary = ok("jira_push_pending_stale", R"({"olderThanHours":48})");
    EXPECT_EQ(summary["success"], 1);
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 0u);
    // One worklog for each of the two rows: a's copy was taken over, not added again.
    EXPECT_EQ(store.worklog_count(), 2u);
    EXPECT_EQ((*row(a))["sync_status"], "synced");
}

// The attempt mark puts the outcome in doubt, so the push searches first. When the search finds
// nothing that matches, it must go on and post once.
TEST_F(PushTest, ErrorRowWithoutACopyInJiraIsPostedOnce) {
    const auto id = pending("ABC-1");
    // Someone else's worklog and one of ours of another length do not count.
    store.seed("ABC-1", "acc-other", "2024-03-05T09:00:00.000+0100", 600);
    // Same author and start as the row, but 660 seconds against the 600 the row would send, so it
    // is not this row's copy.
    store.seed("ABC-1", kMe, "2024-03-05T09:00:00.000+0100", 660);
    // Puts the row in the state a timed-out push leaves: failed, with the attempt mark still set.
    // The mark is what tells the next push that Jira may already hold the worklog.
    exec("UPDATE worklogs SET sync_status = 'error', push_attempt_at = datetime('now'), sync_error = 'Request failed: "
         "timeout' WHERE id = ?1",
         {id});
    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), nullptr);
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 1u);
    // The two seeded worklogs plus the one just posted.
    EXPECT_EQ(store.worklog_count(), 3u);
    EXPECT_EQ((*row(id))["sync_status"], "synced");
    // The search read only what can match: a minute either side of the start
    // sent (2024-03-05T08:00:00Z), not every later worklog of the issue.
    auto lists = jira.requests_to("GET", FakeJiraWorklogs::worklog_path("ABC-1"));
    ASSERT_EQ(lists.size(), 1u);
    // Jira takes these bounds in milliseconds since 1970. The start is 1709625600000, so a minute
    // less gives 1709625540000 and a minute more gives 1709625660000.
    EXPECT_EQ(lists[0].param("startedAfter"), "1709625540000");
    EXPECT_EQ(lists[0].param("startedBefore"), "1709625660000");
}

// When the search itself fails, the push cannot know whether a copy exists. Posting anyway could
// add the same worklog twice, so it stops with an error and leaves the row for a later try.
TEST_F(PushTest, ErrorRowIsNotPostedBlindWhenJiraCannotBeSearched) {
    const auto id = pending("ABC-1");
    exec("UPDATE worklogs SET sync_status = 'error', push_attempt_at = datetime('now'), sync_error = 'x' WHERE id = ?1",
         {id});
    jira.route("GET", FakeJiraWorklogs::worklog_path("ABC-1"), Reply::text(502, "bad gateway"));
    auto e = error("jira_push_worklog", json{{"worklogId", id}}.dump());
    // The words in front tell the user that the check failed and not the push itself; Jira's own
    // error follows unchanged.
    EXPECT_EQ(e, "Could not check Jira for an earlier copy of this worklog: Jira API error: HTTP 502 Bad Gateway");
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 0u);
    EXPECT_EQ((*row(id))["sync_status"], "error");
    EXPECT_EQ((*row(id))["sync_error_code"], "internal");

    // The search's refusal keeps its code through the words put before it.
    const std::pair<int, const char*> refusals[] = {{401, "unauthorized"}, {403, "internal"}};
    // Each round pushes the same row again. This works because a failed search leaves the outcome
    // in doubt, so the next push starts with the search once more instead of posting.
    for (const auto& [status, code] : refusals) {
        jira.route("GET", FakeJiraWorklogs::worklog_path("ABC-1"), Reply::empty(status));
        // Called directly because the error's code is needed here as well as its text. The code in
        // the answer and the one on the row must agree.
        auto refused = core.call("jira_push_worklog", json{{"worklogId", id}}.dump());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(
            refused.error().rfind("Could not check Jira for an earlier copy of this worklog: Jira API error: ", 0), 0u)
            << refused.error();
        EXPECT_EQ(error_code_name(refused.code()), code);
        EXPECT_EQ((*row(id))["sync_error_code"], code);
    }
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 0u);

    // An issue that answers 404 holds no copy: the worklog is posted (and
    // Jira's answer to that post tells the rest).
    jira.route("GET", FakeJiraWorklogs::worklog_path("ABC-1"), Reply::empty(404));
    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), nullptr);
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 1u);
}

// The attempt's mark is committed before the worklog leaves (another
// connection sees it while Jira holds the answer back) and cleared with the
// outcome, whichever it is.
TEST_F(PushTest, AttemptMarkIsCommittedBeforeThePostAndClearedWithTheOutcome) {
    // Reads the column straight from the database, since it is the raw mark that matters. A mark
    // that is not set and a row that cannot be read both give an empty result, so the expectation
    // inside is what tells them apart.
    auto mark_of = [this](std::int64_t id) {
        auto r = core.pool().query_one("SELECT push_attempt_at FROM worklogs WHERE id = ?1", {id});
        EXPECT_TRUE(r.ok() && *r);
        return r.ok() && *r ? (*r)->opt_text("push_attempt_at") : std::nullopt;
    };
    const auto accepted = pending("ABC-1");
    store.hold_adds(true);
    auto push = std::async(std::launch::async, [&] { return commands::push_one_worklog(core.state(), accepted); });
    // The request has arrived and its answer is being held, so the push is now between sending and
    // recording. The mark must be visible at this point, with the status still "pending", because
    // a process ending here leaves exactly this state behind.
    ASSERT_TRUE(jira.wait_for("POST", FakeJiraWorklogs::worklog_path("ABC-1"), 1));
    EXPECT_TRUE(mark_of(accepted).has_value());
    EXPECT_EQ((*row(accepted))["sync_status"], "pending");
    jira.release_held();
    ASSERT_TRUE(push.get().ok());
    EXPECT_EQ((*row(accepted))["sync_status"], "synced");
    EXPECT_EQ(mark_of(accepted), std::nullopt);

    // The second half needs an immediate answer: this push runs on the test's own thread, and
    // nobody would release a held one.
    store.hold_adds(false);
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-2"),
               Reply::json(jira_shapes::error({"You do not have the permission to log work."}).dump(), 403));
    const auto refused = pending("ABC-2");
    EXPECT_FALSE(commands::push_one_worklog(core.state(), refused).ok());
    EXPECT_EQ((*row(refused))["sync_status"], "error");
    // A clear refusal settles the outcome as much as an acceptance does. With the mark gone, the
    // row no longer counts as possibly stored in Jira.
    EXPECT_EQ(mark_of(refused), std::nullopt);
}

// A row whose attempt mark survived (the process ended between Jira's answer
// and the row's update) is an unknown outcome: the next push, single or the
// day's, searches Jira first and adopts the worklog found there; an import
// gives the row that worklog instead of a row of its own, and the push then
// has nothing left to send. With nothing in Jira it is posted.
TEST_F(PushTest, UnfinishedAttemptIsAdoptedInsteadOfPostedAgain) {
    struct Case {
        const char* name;
        bool in_jira;
        bool import_first;
        bool day_push;
        std::size_t posts;
    };
    // The last column is the number of posts allowed: none where Jira already holds the worklog,
    // one where the attempt never arrived.
    const Case cases[] = {
        {"single push", true, false, false, 0},
        {"day push after an import", true, true, true, 0},
        {"single push after an import", true, true, false, 0},
        {"nothing reached Jira", false, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM worklogs");
        // Rows and Jira worklogs are both cleared, or a worklog left from the previous case would
        // be found by the search and the case that expects nothing in Jira would fail.
        for (const auto& w : store.worklogs("ABC-1")) store.remove(w["id"]);
        jira.clear_requests();
        // The start has microseconds and the length is 61 seconds, while the worklog seeded in
        // Jira has milliseconds and 120 seconds. The match must therefore be made on values as
        // Jira counts them (61 rounds up to 120), not on equal texts or lengths.
        const auto id = pending("ABC-1", "2024-03-05T09:00:00.123456+01:00", 61, "notes");
        // Marked by an older version, which kept nothing of what it sent.
        exec("UPDATE worklogs SET push_attempt_at = datetime('now', '-1 minute') WHERE id = ?1", {id});
        if (c.in_jira) store.seed("ABC-1", kMe, "2024-03-05T09:00:00.123+0100", 120, "notes", "Mia Krystof");
        // The import counts the worklog as an update of the existing row. Had it been added as
        // new, the day would hold two rows for one piece of work.
        if (c.import_first) {
            auto imported = ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
            EXPECT_EQ(imported["imported"], 0);
            EXPECT_EQ(imported["updated"], 1);
            EXPECT_EQ((*row(id))["sync_status"], "synced");
        }

        // After an import the row is already synced, so a day push has nothing to select and lists
        // no ids. Without the import the day push has to send the row and list it.
        if (c.day_push)
            EXPECT_EQ(ok("jira_push_all_pending", R"({"date":"2024-03-05"})")["successful_ids"],
                      c.import_first ? json::array() : json({id}));
        else if (c.import_first)
            EXPECT_EQ(error("jira_push_worklog", json{{"worklogId", id}}.dump()), "Worklog already synced");
        else
            EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), nullptr);

        EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), c.posts);
        ASSERT_EQ(store.worklogs("ABC-1").size(), 1u);
        auto r = *row(id);
        EXPECT_EQ(r["sync_status"], "synced");
        EXPECT_EQ(r["jira_worklog_id"], store.worklogs("ABC-1")[0]["id"]);
        EXPECT_EQ(count_rows(), 1);
        // Whichever path settled the row, no attempt mark may remain; one left over would make a
        // later push treat a finished row as doubtful.
        EXPECT_EQ(count_rows("push_attempt_at IS NOT NULL"), 0);
    }
}

// A push whose outcome is unknown (Jira stored the worklog; its answer was
// unreadable, or the process ended before the row was written), then an edit
// of the row: the next push finds Jira's copy by what was sent and brings it
// to the edit (a move to another issue removes it there and posts it anew),
// by itself or after an import gave the row that copy. One worklog in Jira,
// carrying the edit, and one row, "synced" to it.
TEST_F(PushTest, EditAfterAnUnknownOutcomeBringsJirasCopyToTheEdit) {
    struct Edit {
        const char* name;
        json args;
        // Jira's worklog as the edit wants it: issue, start, time spent, comment.
        std::tuple<std::string, std::string, std::int64_t, std::string> want;
    };
    // Each edit changes one property that a search might go by. Moving the start to 10:30 puts it
    // far outside a window of a minute around 09:00, and moving to ABC-2 points at an issue
    // without a copy. Looking for the edited values would therefore miss Jira's worklog, so the
    // search has to use the values that were sent.
    const Edit edits[] = {
        {"note", {{"description", "second note"}}, {"ABC-1", "2024-03-05T09:00:00.000+0100", 600, "second note"}},
        {"length", {{"durationSeconds", 1500}}, {"ABC-1", "2024-03-05T09:00:00.000+0100", 1500, "first note"}},
        {"start",
         {{"startedAt", "2024-03-05T10:30:00+01:00"}},
         {"ABC-1", "2024-03-05T10:30:00.000+0100", 600, "first note"}},
        {"issue", {{"issueKey", "ABC-2"}}, {"ABC-2", "2024-03-05T09:00:00.000+0100", 600, "first note"}},
    };
    // Takes the text of the first paragraph, the form in which the push sends a note. A worklog
    // without a comment counts as having an empty one.
    auto comment_text = [](const json& w) -> std::string {
        if (!w.contains("comment")) return "";
        return w["comment"]["content"][0]["content"][0]["text"];
    };
    // Two ways of losing the outcome, four edits and two ways of settling it make 16 rounds, each
    // starting from empty tables and an empty fake.
    for (const bool killed : {false, true})
        for (const auto& e : edits)
            for (const bool import_first : {false, true}) {
                SCOPED_TRACE(std::string(killed ? "process ended" : "answer unreadable") + ", " + e.name + " edit" +
                             (import_first ? ", import, day push" : ", single push, import"));
                exec("DELETE FROM worklogs");
                // Both issues are emptied because the move to ABC-2 leaves its worklog there.
                for (const char* key : {"ABC-1", "ABC-2"})
                    for (const auto& w : store.worklogs(key)) store.remove(w["id"]);
                jira.clear_requests();

                const auto id = pending("ABC-1", "2024-03-05T09:00:00+01:00", 600, "first note");
                if (killed) {
                    // What a process that ended between the post and the row's write leaves.
                    ASSERT_TRUE(db::worklogs::mark_push_attempt(core.pool(), id).ok());
                    // Seeded directly and not posted, so in these rounds the fake notes no post
                    // for ABC-1. The post counts below depend on that.
                    store.seed("ABC-1", kMe, "2024-03-05T09:00:00.000+0100", 600, "first note", "Mia Krystof");
                } else {
                    store.garble_adds(1, "<html>gateway</html>");
                    EXPECT_FALSE(core.call("jira_push_worklog", json{{"worklogId", id}}.dump()).ok());
                    EXPECT_EQ((*row(id))["sync_status"], "error");
                }
                // Whichever way the doubt arose, Jira now holds one copy with the original values.
                ASSERT_EQ(store.worklog_count(), 1u);

                json args = e.args;
                args["id"] = id;
                // The edit must be accepted: a row in doubt is "pending" or "error", and it is the
                // synced state that blocks editing.
                ok("update_worklog", args.dump());
                const std::string day = R"({"date":"2024-03-05"})";
                // The import ties the row to Jira's copy without overwriting the edit and without
                // calling it synced. The day push still finds the row waiting and sends the
                // change.
                if (import_first) {
                    auto imported = ok("jira_import_worklogs", day);
                    EXPECT_EQ(imported["imported"], 0);
                    EXPECT_EQ(imported["updated"], 1);
                    EXPECT_EQ(ok("jira_push_all_pending", day)["successful_ids"], json({id}));
                } else {
                    EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), nullptr);
                }
                // A further import must recognise the settled worklog as this row's. One that came
                // in as new would mean the row had lost its link to Jira.
                EXPECT_EQ(ok("jira_import_worklogs", day)["imported"], 0);

                const auto& [issue, started, seconds, note] = e.want;
                ASSERT_EQ(store.worklog_count(), 1u);
                ASSERT_EQ(store.worklogs(issue).size(), 1u);
                const json w = store.worklogs(issue)[0];
                EXPECT_EQ(w["started"], started);
                EXPECT_EQ(w["timeSpentSeconds"], seconds);
                EXPECT_EQ(comment_text(w), note);
                // In the unreadable rounds the one post is the first push's own. The push after
                // the edit adds nothing to ABC-1 in either kind of round.
                EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), killed ? 0u : 1u);
                // Moving to another issue is the one edit that needs a new worklog; the old one is
                // removed, which is why the store's total stays at one.
                EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-2")), issue == "ABC-2" ? 1u : 0u);

                EXPECT_EQ(count_rows(), 1);
                auto r = *row(id);
                EXPECT_EQ(r["sync_status"], "synced");
                EXPECT_EQ(r["jira_worklog_id"], w["id"]);
                EXPECT_EQ(r["jira_updated_at"], w["updated"]);
                // The kept record of what was sent goes together with the mark. If it stayed
                // behind, a later search could go by values that no longer apply.
                EXPECT_EQ(count_rows("push_attempt_at IS NOT NULL OR sent_started_at IS NOT NULL"), 0);
            }
}

// A row holds Jira's copy once it takes it over, before the update leaves:
// an update that fails is sent again by the next push, never a new post; a
// copy deleted in Jira meanwhile is posted anew.
TEST_F(PushTest, TakenCopyIsUpdatedAgainUntilItCarriesTheEdit) {
    for (const bool deleted_in_jira : {false, true}) {
        SCOPED_TRACE(deleted_in_jira ? "copy deleted in Jira" : "copy still there");
        exec("DELETE FROM worklogs");
        for (const auto& w : store.worklogs("ABC-1")) store.remove(w["id"]);
        jira.clear_requests();
        const auto id = pending("ABC-1", "2024-03-05T09:00:00+01:00", 600, "first note");
        // Leaves the row in "error" with its copy stored in Jira, which is the starting point for
        // taking that copy over.
        store.garble_adds(1, "not json");
        EXPECT_FALSE(core.call("jira_push_worklog", json{{"worklogId", id}}.dump()).ok());
        const std::string copy = store.worklogs("ABC-1")[0]["id"];
        ok("update_worklog", json{{"id", id}, {"description", "second note"}}.dump());

        const std::string copy_path = FakeJiraWorklogs::worklog_path("ABC-1") + "/" + copy;
        // Queued for a single request: the first update fails with this answer, and the next one
        // reaches the fake's normal handling.
        jira.enqueue("PUT", copy_path, Reply::text(502, "bad gateway"));
        EXPECT_EQ(error("jira_push_worklog", json{{"worklogId", id}}.dump()),
                  "Could not bring Jira's copy of this worklog up to date: Jira API error: HTTP 502 Bad Gateway");
        auto failed = *row(id);
        EXPECT_EQ(failed["sync_status"], "error");
        // The id is already on the row although the update failed. This is what lets the next push
        // go straight to the update, and what keeps it from posting a second copy.
        EXPECT_EQ(failed["jira_worklog_id"], copy);
        EXPECT_EQ(failed["description"], "second note");
        // Removed between the failed update and the retry, so the row now holds an id that Jira no
        // longer knows.
        if (deleted_in_jira) store.remove(copy);

        EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", id}}.dump()), nullptr);
        // Two updates in both variants: the retry first tries the copy it holds, and only the
        // answer tells it that the copy is gone.
        EXPECT_EQ(jira.count("PUT", copy_path), 2u);
        // The first push's post is counted as well, since the requests were cleared before it. One
        // post therefore means that the retry added none, and two that it replaced the deleted
        // copy.
        EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), deleted_in_jira ? 2u : 1u);
        ASSERT_EQ(store.worklogs("ABC-1").size(), 1u);
        const json w = store.worklogs("ABC-1")[0];
        EXPECT_EQ(w["comment"]["content"][0]["content"][0]["text"], "second note");
        EXPECT_EQ((*row(id))["sync_status"], "synced");
        EXPECT_EQ((*row(id))["jira_worklog_id"], w["id"]);
        EXPECT_EQ(count_rows(), 1);
    }
}

// Two alike worklogs (same issue, start and length): the search takes a Jira
// worklog that no other local row holds; when every match is held, the row is
// posted, and the row that holds one keeps it.
TEST_F(PushTest, SearchNeverTakesAWorklogAnotherRowHolds) {
    for (const bool lost_copy : {true, false}) {
        SCOPED_TRACE(lost_copy ? "its own copy in Jira" : "only the other row's worklog in Jira");
        exec("DELETE FROM worklogs");
        for (const auto& w : store.worklogs("ABC-1")) store.remove(w["id"]);
        const auto first = pending("ABC-1");
        ASSERT_EQ(ok("jira_push_worklog", json{{"worklogId", first}}.dump()), nullptr);
        // Kept to show later that the first row's link did not move to the second row.
        const std::string first_jira_id = (*row(first))["jira_worklog_id"];
        // Same issue, start and length as the first row, so in Jira's list the two worklogs cannot
        // be told apart by those values.
        const auto second = pending("ABC-1");
        std::optional<std::string> lost;
        // Its post reached Jira, its answer did not.
        if (lost_copy)
            lost = store.seed("ABC-1", kMe, "2024-03-05T09:00:00.000+0100", 600, std::nullopt, "Mia Krystof");
        // Puts the second row in doubt by hand, so its push has to search and meets the first
        // row's worklog as a match.
        exec("UPDATE worklogs SET sync_status = 'error', push_attempt_at = datetime('now'), sync_error = 'Request "
             "failed: timeout' WHERE id = ?1",
             {second});
        jira.clear_requests();

        EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", second}}.dump()), nullptr);
        // With its own copy present, the row takes that one and posts nothing. With only the first
        // row's worklog there, the match is passed over and the row is posted.
        EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), lost_copy ? 0u : 1u);
        // Two in both variants: the second worklog is either the seeded copy or the one just
        // posted.
        EXPECT_EQ(store.worklog_count(), 2u);
        EXPECT_EQ((*row(first))["sync_status"], "synced");
        EXPECT_EQ((*row(first))["jira_worklog_id"], first_jira_id);
        EXPECT_EQ((*row(second))["sync_status"], "synced");
        EXPECT_NE((*row(second))["jira_worklog_id"], first_jira_id);
        if (lost) {
            EXPECT_EQ((*row(second))["jira_worklog_id"], *lost);
        }
        EXPECT_EQ(count_rows(), 2);
    }
}

// Two alike worklogs A and B, pushed against a Jira that stores A's post but
// loses its answer, and refuses B's (nothing stored): each ends "synced" to a
// worklog of its own, whichever push sends them again.
TEST_F(PushTest, AlikeWorklogsEachKeepAJiraWorklogOfTheirOwn) {
    const std::string day = R"({"date":"2024-03-05"})";
    // Each case brings its own order of pushes as a function of the two row ids; preparing and
    // checking are shared by the loop below.
    struct Case {
        const char* name;
        std::function<void(std::int64_t, std::int64_t)> run;
    };
    const Case cases[] = {
        {"A's answer lost and B refused in one day push, then the stale push",
         [&](std::int64_t a, std::int64_t b) {
             // Sets what happens to the coming adds in order: the first is stored but answered
             // unreadably, the second is refused and not stored.
             store.plan_adds({"garbled", "refused"});
             EXPECT_EQ(ok("jira_push_all_pending", day)["failed"], 2);
             EXPECT_EQ((*row(a))["sync_status"], "error");
             EXPECT_EQ((*row(b))["sync_status"], "error");
             // Ages both rows past the 48-hour limit. One is waiting for its copy to be taken
             // over, the other for a new post.
             exec("UPDATE worklogs SET updated_at = datetime('now', '-49 hours')");
             EXPECT_EQ(ok("jira_push_pending_stale", R"({"olderThanHours":48})")["success"], 2);
         }},
        {"A pushed, B refused, then B pushed again",
         [&](std::int64_t a, std::int64_t b) {
             // Here A's worklog is properly recorded before B is sent again, so B must not settle
             // on it although the two look the same.
             store.plan_adds({"stored", "refused"});
             EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", a}}.dump()), nullptr);
             EXPECT_FALSE(core.call("jira_push_worklog", json{{"worklogId", b}}.dump()).ok());
             EXPECT_EQ(ok("jira_push_worklog", json{{"worklogId", b}}.dump()), nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM worklogs");
        for (const auto& w : store.worklogs("ABC-1")) store.remove(w["id"]);
        const auto a = pending("ABC-1");
        const auto b = pending("ABC-1");
        c.run(a, b);
        EXPECT_EQ(count_rows(), 2);
        ASSERT_EQ(store.worklogs("ABC-1").size(), 2u);
        // The ids in Jira and the ids held by the rows are compared as sets. If both rows held the
        // same id, the second set would have one member against two and the comparison would fail.
        std::set<std::string> in_jira;
        for (const auto& w : store.worklogs("ABC-1")) in_jira.insert(w["id"]);
        std::set<std::string> held;
        for (const auto id : {a, b}) {
            auto r = *row(id);
            EXPECT_EQ(r["sync_status"], "synced");
            // A row without an id is passed over here, so it shows up as a difference between the
            // sets and not as an exception from converting null.
            if (r["jira_worklog_id"].is_string()) held.insert(r["jira_worklog_id"]);
        }
        EXPECT_EQ(held, in_jira);
    }
}

// An import that runs while a push waits for Jira's answer meets the worklog
// just posted: the pushing row takes it, no row of its own is added, and the
// row stays "synced" whether the push then reads its answer or loses it.
TEST_F(PushTest, ImportDuringAPushGivesTheWorklogToThePushingRow) {
    for (const bool answer_lost : {false, true}) {
        SCOPED_TRACE(answer_lost ? "answer lost" : "answer read");
        exec("DELETE FROM worklogs");
        for (const auto& w : store.worklogs("ABC-1")) store.remove(w["id"]);
        jira.clear_requests();
        const auto id = pending("ABC-1", "2024-03-05T09:00:00+01:00", 600, "notes");
        // Holding is set before the push starts, so the answer cannot slip through before the
        // import has run.
        store.hold_adds(true);
        if (answer_lost) store.garble_adds(1, "<html>gateway</html>");
        auto push = std::async(std::launch::async, [&] { return commands::push_one_worklog(core.state(), id); });
        ASSERT_TRUE(jira.wait_for("POST", FakeJiraWorklogs::worklog_path("ABC-1"), 1));
        // The fake notes the request before its handler stores the worklog.
        ASSERT_TRUE(eventually([&] { return store.worklogs("ABC-1").size() == 1; }));

        // Runs to its end while the push is still held. The release comes only afterwards, so an
        // import that waited for the push to finish would hang here.
        auto imported = ok("jira_import_worklogs", R"({"date":"2024-03-05"})");
        EXPECT_EQ(imported["imported"], 0);
        EXPECT_EQ(imported["updated"], 1);
        store.hold_adds(false);
        jira.release_held();
        // The two are judged separately: the push reports the lost answer as a failure, yet the
        // row stays synced because the import has already tied it to Jira's worklog. Writing
        // "error" over that would undo a correct link.
        EXPECT_EQ(push.get().ok(), !answer_lost);

        ASSERT_EQ(store.worklogs("ABC-1").size(), 1u);
        EXPECT_EQ(count_rows(), 1);
        auto r = *row(id);
        EXPECT_EQ(r["sync_status"], "synced");
        EXPECT_EQ(r["jira_worklog_id"], store.worklogs("ABC-1")[0]["id"]);
        // Nothing left to send.
        EXPECT_EQ(ok("jira_push_all_pending", R"({"date":"2024-03-05"})")["total"], 0);
        EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 1u);
    }
}

// Jira answers a push with a worklog id that another local row holds: that
// row gives way only when it is this worklog's own copy (same issue, start
// instant and time spent as Jira counts it); otherwise both rows stay and the
// push ends "error" naming the clash.
TEST_F(PushTest, AnswerWithAnIdAnotherRowHoldsDropsOnlyACopyOfThisWorklog) {
    // Describes the other local row that already holds the id, and whether it counts as a copy of
    // the worklog being pushed.
    struct Case {
        const char* name;
        std::string issue_key;
        std::string started_at;
        std::int64_t seconds;
        std::string status;
        bool copy;
    };
    // The pushed row starts at 09:00+01:00 and lasts 61 seconds, which Jira counts as 120. A copy
    // may give the same instant as 08:00Z, and may last 120 or 61 seconds, since both count as
    // 120; 180 does not match. A row that fits in all of this but is not synced is kept too.
    const Case cases[] = {
        {"import copy, Jira's whole minutes", "ABC-1", "2024-03-05T08:00:00.000Z", 120, "synced", true},
        {"import copy, exact length", "ABC-1", "2024-03-05T09:00:00+01:00", 61, "synced", true},
        {"another start", "ABC-1", "2024-03-05T09:01:00+01:00", 120, "synced", false},
        {"another issue", "ABC-2", "2024-03-05T09:00:00+01:00", 120, "synced", false},
        {"another length", "ABC-1", "2024-03-05T09:00:00+01:00", 180, "synced", false},
        {"not synced", "ABC-1", "2024-03-05T09:00:00+01:00", 120, "error", false},
    };
    // The same id comes back for each push, so in each case the answer collides with the id stored
    // on the other row.
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"),
               Reply::json(R"({"id":"9001","updated":"2024-06-01T12:00:00.000+0000"})", 201));
    const std::string clash = "Jira answered with worklog id 9001, which another local worklog already holds";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM worklogs");
        const auto id = pending("ABC-1", "2024-03-05T09:00:00+01:00", 61);
        const auto other = add_local(Local{.issue_key = c.issue_key,
                                           .started_at = c.started_at,
                                           .started_date = "2024-03-05",
                                           .duration_seconds = c.seconds,
                                           .description = "kept",
                                           .sync_status = c.status,
                                           .jira_worklog_id = "9001",
                                           .jira_updated_at = "u0"});

        auto pushed = commands::push_one_worklog(core.state(), id, recording_pause());
        if (c.copy) {
            ASSERT_TRUE(pushed.ok()) << pushed.error();
            EXPECT_EQ((*row(id))["sync_status"], "synced");
            EXPECT_EQ((*row(id))["jira_worklog_id"], "9001");
            // The copy is deleted to free the id for the pushed row; both describe one worklog in
            // Jira.
            EXPECT_FALSE(row(other));
        } else {
            ASSERT_FALSE(pushed.ok());
            EXPECT_EQ(pushed.error(), clash);
            auto mine = *row(id);
            EXPECT_EQ(mine["sync_status"], "error");
            EXPECT_EQ(mine["sync_error"], clash);
            // The pushed row must not keep the id it could not claim, or two rows would point at
            // the same Jira worklog.
            EXPECT_EQ(mine["jira_worklog_id"], nullptr);
            auto theirs = row(other);
            ASSERT_TRUE(theirs);
            EXPECT_EQ((*theirs)["jira_worklog_id"], "9001");
            EXPECT_EQ((*theirs)["description"], "kept");
            EXPECT_EQ((*theirs)["sync_status"], c.status);
        }
    }
}

// A local edit or delete sent while a push waits for Jira's answer waits for
// the push, then meets the synced row: Jira and the row never disagree.
class EditDuringPushTest : public PushTest, public ::testing::WithParamInterface<bool> {};

// Edits and deletes take the same lease as the push. Going ahead during the push would change or
// remove the row while Jira stores the old values.
TEST_P(EditDuringPushTest, EditOrDeleteWaitsForThePushInFlight) {
    const bool del = GetParam();
    const auto id = pending("ABC-1");
    store.hold_adds(true);
    auto push = std::async(std::launch::async, [&] { return commands::push_one_worklog(core.state(), id); });
    ASSERT_TRUE(jira.wait_for("POST", FakeJiraWorklogs::worklog_path("ABC-1"), 1));
    auto edit = std::async(std::launch::async, [&] {
        return del ? core.call("delete_worklog", json{{"id", id}}.dump())
                   : core.call("update_worklog",
                               json{{"id", id}, {"durationSeconds", 1200}, {"description", "changed"}}.dump());
    });
    // Shows that the edit is waiting and has not yet been judged. Only then is the answer
    // released, so the edit is decided on the state the push leaves.
    ASSERT_TRUE(eventually([&] { return core.state().worklog_leases.waiting(id) == 1; }));
    jira.release_held();
    ASSERT_TRUE(push.get().ok());
    auto edited = edit.get();
    ASSERT_FALSE(edited.ok());
    // The edit would have been allowed before the push; it is refused now because the row is read
    // after the wait.
    EXPECT_EQ(edited.error(), del ? "Cannot delete a synced worklog" : "Cannot edit a synced worklog");
    auto r = *row(id);
    EXPECT_EQ(r["sync_status"], "synced");
    // The values from before the edit: the length and the empty description given by the fixture's
    // defaults, matching the length in Jira.
    EXPECT_EQ(r["duration_seconds"], 600);
    EXPECT_EQ(r["description"], "");
    ASSERT_EQ(store.worklogs("ABC-1").size(), 1u);
    EXPECT_EQ(store.worklogs("ABC-1")[0]["timeSpentSeconds"], 600);
}

INSTANTIATE_TEST_SUITE_P(LocalChange, EditDuringPushTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Delete" : "Update"; });

TEST_F(PushTest, AcceptedWorklogIsWrittenAgainWhenTheFirstWriteFails) {
    // An import of an older version stored the new Jira worklog on its own row
    // while the push was waiting for Jira's answer: the first write hits the
    // unique Jira id.
    const auto id = pending("ABC-1");
    jira.route("POST", FakeJiraWorklogs::worklog_path("ABC-1"),
               Reply::json(R"({"id":"9001","updated":"2024-06-01T12:00:00.000+0000"})", 201));
    Local imported{.issue_key = "ABC-1",
                   .started_at = "2024-03-05T09:00:00+01:00",
                   .started_date = "2024-03-05",
                   .duration_seconds = 600,
                   .sync_status = "synced",
                   .jira_worklog_id = "9001",
                   .jira_updated_at = "2024-06-01T12:00:00.000+0000"};
    // Holds the same id, start and length as the pushed row will have, so it counts as its copy
    // and may be dropped.
    const auto copy = add_local(imported);

    auto summary = commands::push_pending_rows(core.state(), candidates({id}), std::nullopt, recording_pause());
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ((*summary).successful_ids, std::vector<std::int64_t>{id});
    // One row was sent, so this pause is not the spacing between Jira calls. It is the wait
    // between the write that failed and the one that succeeded.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{commands::kPushPacing});
    EXPECT_EQ((*row(id))["sync_status"], "synced");
    EXPECT_EQ((*row(id))["jira_worklog_id"], "9001");
    EXPECT_FALSE(row(copy));
    EXPECT_EQ(count_rows(), 1);
}

// Jira accepted the worklog but the row could not record it: the single push
// and the batch both report that failure (after three more attempts at the
// write), the row keeps its attempt mark, and the next push takes Jira's
// worklog over instead of adding it again.
TEST_F(PushTest, AcceptedWorklogThatCannotBeRecordedIsReportedAndTakenOverLater) {
    // Blocks exactly the writes that would mark a row synced. Setting the attempt mark before the
    // post still works, so the push gets as far as Jira's acceptance and fails only at recording
    // it.
    exec("CREATE TRIGGER refuse_synced BEFORE UPDATE ON worklogs WHEN NEW.sync_status = 'synced' "
         "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const std::string failure = "Jira holds the worklog, but it could not be recorded here; the next push takes it "
                                "over: error returned from database: (code: 19) disk is full";
    const auto batch_row = pending("ABC-1");
    auto summary = commands::push_pending_rows(core.state(), candidates({batch_row}), std::nullopt, recording_pause());
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(as_json(*summary), (json{{"total", 1},
                                       {"success", 0},
                                       {"failed", 1},
                                       {"errors", {"ABC-1: " + failure}},
                                       {"successful_ids", json::array()}}));
    // One pause for each repeated write. With a single candidate there is no pacing between Jira
    // calls to add to the number.
    EXPECT_EQ(pauses.size(), static_cast<std::size_t>(commands::kSyncedWriteRetries));

    // The recorder keeps adding up, so it is emptied before the single push is measured against
    // the same number.
    pauses.clear();
    const auto single_row = pending("ABC-2");
    auto single = commands::push_one_worklog(core.state(), single_row, recording_pause());
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(single.error(), failure);
    EXPECT_EQ(single.code(), ErrorCode::database);  // the failed write's own code
    EXPECT_EQ(pauses.size(), static_cast<std::size_t>(commands::kSyncedWriteRetries));

    // The rows stay "pending" with the mark set, not "error". The day push below depends on this
    // twice: the status gets them selected, and the mark makes it search before posting.
    EXPECT_EQ(count_rows("push_attempt_at IS NOT NULL AND sync_status = 'pending'"), 2);
    exec("DROP TRIGGER refuse_synced");
    jira.clear_requests();
    EXPECT_EQ(ok("jira_push_all_pending", R"({"date":"2024-03-05"})")["successful_ids"], json({batch_row, single_row}));
    // The requests were cleared after the failed recordings, so zero posts for both issues means
    // that both worklogs were found and taken over.
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-1")), 0u);
    EXPECT_EQ(jira.count("POST", FakeJiraWorklogs::worklog_path("ABC-2")), 0u);
    EXPECT_EQ(store.worklog_count(), 2u);
    EXPECT_EQ(count_rows("sync_status = 'synced'"), 2);
}

// Selection goes by the row's local date and status. Rows pushed by the first call are synced by
// the second, which is why the range lists only the later row although it covers both days.
TEST_F(PushTest, DayAndRangeSelectPendingRowsOnly) {
    const auto day = pending("ABC-1");
    Local other_day{.issue_key = "ABC-2", .started_at = "2024-03-07T09:00:00+01:00", .started_date = "2024-03-07"};
    const auto later = add_local(other_day);
    Local failed{.issue_key = "ABC-3",
                 .started_at = "2024-03-05T10:00:00+01:00",
                 .started_date = "2024-03-05",
                 .sync_status = "error"};
    const auto failed_id = add_local(failed);

    EXPECT_EQ(ok("jira_push_all_pending", R"({"date":"2024-03-05"})")["successful_ids"], json({day}));
    EXPECT_EQ(ok("jira_push_pending_range", R"({"dateFrom":"2024-03-04","dateTo":"2024-03-08"})")["successful_ids"],
              json({later}));
    EXPECT_EQ((*row(failed_id))["sync_status"], "error");  // day and range take no "error" rows

    // Nothing left: a second push sends nothing.
    jira.clear_requests();
    EXPECT_EQ(ok("jira_push_pending_range", R"({"dateFrom":"2024-03-04","dateTo":"2024-03-08"})")["total"], 0);
    // A range whose end lies before its start selects nothing and is answered with zeros, not with
    // an error.
    EXPECT_EQ(ok("jira_push_pending_range", R"({"dateFrom":"2024-03-08","dateTo":"2024-03-04"})")["total"], 0);
    EXPECT_TRUE(jira.requests().empty());
    disconnect();
    // This day has no rows, yet the missing connection is reported: the day push checks the
    // connection before it looks for work. The push of old rows does it the other way round.
    EXPECT_EQ(error("jira_push_all_pending", R"({"date":"2024-03-09"})"),
              "Jira not configured. Go to Settings to set up connection.");
}

// Age is measured from the last change to the row, not from the day worked. The limit of 48 hours
// takes the rows changed 50 and 49 hours ago and leaves the one changed 47 hours ago, although its
// work day is also long past.
TEST_F(PushTest, StalePushTakesOldPendingAndErrorRows) {
    Local old_pending{.issue_key = "ABC-1",
                      .started_at = "2024-03-01T09:00:00+01:00",
                      .started_date = "2024-03-01",
                      .updated_ago = "-50 hours"};
    Local old_error{.issue_key = "ABC-2",
                    .started_at = "2024-03-02T09:00:00+01:00",
                    .started_date = "2024-03-02",
                    .sync_status = "error",
                    .updated_ago = "-49 hours"};
    Local recent{.issue_key = "ABC-3",
                 .started_at = "2024-03-03T09:00:00+01:00",
                 .started_date = "2024-03-03",
                 .updated_ago = "-47 hours"};
    const auto a = add_local(old_pending);
    const auto b = add_local(old_error);
    const auto c = add_local(recent);

    // The value goes into the JSON as a bare number. Zero is refused along with negatives, and the
    // message repeats the number it was given.
    for (const char* hours : {"0", "-3"})
        EXPECT_EQ(error("jira_push_pending_stale", std::string(R"({"olderThanHours":)") + hours + "}"),
                  std::string("older_than_hours must be positive, got ") + hours);
    auto summary = ok("jira_push_pending_stale", R"({"olderThanHours":48})");
    // Unlike the day and range pushes, this one takes the "error" row as well as the pending one.
    EXPECT_EQ(summary["successful_ids"], json({a, b}));
    EXPECT_EQ((*row(c))["sync_status"], "pending");

    // Nothing old enough: zeros, without asking for a Jira connection.
    disconnect();
    // The row changed 47 hours ago is still pending but too young, so nothing is selected and the
    // missing connection does not matter.
    EXPECT_EQ(ok("jira_push_pending_stale", R"({"olderThanHours":48})"),
              json::parse(R"({"total":0,"success":0,"failed":0,"errors":[],"successful_ids":[]})"));
}

}  // namespace
}  // namespace zentik::testing
