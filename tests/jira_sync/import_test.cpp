/*
 * Tests how worklogs are brought from Jira into the local database, from the date arguments to the
 * changed rows. An import widens the requested days to a window, searches for issues in it, reads
 * the worklog list of the issues found, and reconciles the entries with local rows by Jira id and
 * update stamp. Most tests run the whole command against a fake Jira; others call the date
 * functions, the reconciliation or the account id lookup directly. The recurring rule is that a
 * local row may be deleted only when Jira has given a complete answer that lacks it.
 */
#include "commands/jira_access.hpp"
#include "commands/jira_import.hpp"
#include "commands/jira_session.hpp"
#include "db/worklogs.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

date::year_month_day ymd(int y, unsigned m, unsigned d) {
    return date::year_month_day(date::year(y), date::month(m), date::day(d));
}

// The window reaches two days beyond the range on both sides: 5 March alone becomes 3 to 7 March.
// It serves the requests to Jira; which worklogs really belong to the range is decided later from
// their start in the local zone.
TEST(ImportRange, DatesWindowAndRefusals) {
    auto range = commands::parse_import_range("2024-03-05", "2024-03-05");
    ASSERT_TRUE(range.ok());
    auto window = commands::import_window(range->first, range->second);
    EXPECT_EQ(window.started_after_ms, 1709424000000);  // 2024-03-03T00:00:00Z
    EXPECT_EQ(datetime::format_date(window.start), "2024-03-03");
    EXPECT_EQ(datetime::format_date(window.end), "2024-03-07");

    // The same two days must carry across a month and year boundary: 31 December goes back to the
    // 29th and 1 January on to the 3rd.
    auto year_end = commands::import_window(ymd(2023, 12, 31), ymd(2024, 1, 1));
    EXPECT_EQ(datetime::format_date(year_end.start), "2023-12-29");
    EXPECT_EQ(datetime::format_date(year_end.end), "2024-01-03");

    struct Case {
        const char* from;
        const char* to;
        std::string prefix;
    };
    const Case cases[] = {
        {"2024-13-01", "2024-03-05", "Invalid date '2024-13-01': "},
        {"2024-03-05", "5 March", "Invalid date '5 March': "},
        {"2024-03-06", "2024-03-05", "Invalid range: '2024-03-06' is after '2024-03-05'"},
    };
    for (const auto& c : cases) {
        auto r = commands::parse_import_range(c.from, c.to);
        ASSERT_FALSE(r.ok()) << c.from;
        // A search limited to position 0 is a starts-with test. For the two bad dates it leaves
        // the reason after the colon open.
        EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
        EXPECT_GT(r.error().size(), c.prefix.size() - 1) << r.error();
    }
}

class ImportTest : public SyncTest {
protected:
    static constexpr const char* kDay = R"({"date":"2024-03-05"})";

    // The issues have to be in the fake before worklogs are seeded on them. ABC-1 gets a parent so
    // that the caching of parent key and summary can be checked.
    ImportTest() {
        store.add_issue("ABC-1", "Login page", {{"parent", {{"key", "ABC-100"}, {"fields", {{"summary", "Auth"}}}}}});
        store.add_issue("ABC-2", "Search");
    }

    // Returns the record without inserting it, so a test can still change a field. The age of one
    // hour matters: a row changed a moment ago is spared from deletion, and these must be old
    // enough to be deleted.
    Local synced(const std::string& key, const std::string& jira_id, const std::string& stamp,
                 const std::string& started_at = "2024-03-05T11:00:00+01:00", const std::string& day = "2024-03-05") {
        return Local{.issue_key = key,
                     .started_at = started_at,
                     .started_date = day,
                     .duration_seconds = 600,
                     .sync_status = "synced",
                     .jira_worklog_id = jira_id,
                     .jira_updated_at = stamp,
                     .updated_ago = "-1 hour"};
    }
};

// One import that meets the possible outcomes side by side. In Jira there is a new worklog, one
// with a changed stamp, one unchanged, one by another person and one that falls on the next day.
// Locally there are rows that Jira lacks, which differ in age, status and day, so that exactly one
// of them may go.
TEST_F(ImportTest, ADayWithInsertsUpdatesAndDeletes) {
    const auto fresh_id = store.seed("ABC-1", kMe, "2024-03-05T08:00:00.000+0000", 1800, "Wrote tests");
    const auto changed_id = store.seed("ABC-1", kMe, "2024-03-05T10:00:00.000+0000", 2400);
    store.seed("ABC-1", "acc-colleague", "2024-03-05T09:00:00.000+0000", 600);  // not mine
    store.seed("ABC-1", kMe, "2024-03-05T23:30:00.000+0000", 600);              // 00:30 on the 6th here
    const auto same_id = store.seed("ABC-2", kMe, "2024-03-05T13:00:00.000+0000", 900);
    // Taken from the fake itself, so that stamp and row agree and the import has nothing to do for
    // this worklog.
    const std::string same_stamp = store.worklogs("ABC-2")[0]["updated"];

    const auto changed = add_local(synced("ABC-1", changed_id, "2024-01-01T00:00:00.000+0000"));
    const auto same = add_local(synced("ABC-2", same_id, same_stamp));
    const auto gone = add_local(synced("ABC-1", "99999", "x"));
    auto recent = synced("ABC-2", "99998", "x");
    recent.updated_ago = "-0 seconds";  // just pushed, not yet visible in Jira
    const auto just_pushed = add_local(recent);
    // Has no Jira id, so its absence from Jira says nothing about it.
    const auto pending = add_local(Local{.issue_key = "ABC-1",
                                         .started_at = "2024-03-05T15:00:00+01:00",
                                         .started_date = "2024-03-05",
                                         .updated_ago = "-1 hour"});
    // The 4th lies inside the search window but outside the requested day. Jira does not have this
    // worklog either, yet an import of the 5th must leave it alone.
    const auto other_day = add_local(synced("ABC-1", "99997", "x", "2024-03-04T11:00:00+01:00", "2024-03-04"));

    // Imported is the fresh one, updated the one with the old stamp, deleted the id 99999, skipped
    // the one with an equal stamp. The other person's worklog and the one on the 6th appear in no
    // count.
    EXPECT_EQ(ok("jira_import_worklogs", kDay),
              json::parse(R"({"imported":1,"updated":1,"deleted":1,"skipped":1,"issues_checked":2,"warnings":[]})"));

    // The import chose the local id, so the row is looked up by its Jira id.
    auto inserted = core.pool().query_one("SELECT id FROM worklogs WHERE jira_worklog_id = ?1", {fresh_id});
    ASSERT_TRUE(inserted.ok() && *inserted);
    EXPECT_EQ(*row((**inserted).int64("id")), (json{{"issue_key", "ABC-1"},
                                                    {"started_at", "2024-03-05T09:00:00+01:00"},
                                                    {"started_date", "2024-03-05"},
                                                    {"duration_seconds", 1800},
                                                    {"description", "Wrote tests"},
                                                    {"sync_status", "synced"},
                                                    {"jira_worklog_id", fresh_id},
                                                    {"jira_updated_at", store.worklogs("ABC-1")[0]["updated"]},
                                                    {"sync_error", nullptr},
                                                    {"sync_error_code", nullptr}}));
    EXPECT_EQ((*row(changed))["duration_seconds"], 2400);
    EXPECT_EQ((*row(changed))["started_at"], "2024-03-05T11:00:00+01:00");
    EXPECT_EQ((*row(changed))["jira_updated_at"], store.worklogs("ABC-1")[1]["updated"]);
    EXPECT_TRUE(row(same));
    EXPECT_FALSE(row(gone));
    EXPECT_TRUE(row(just_pushed));
    EXPECT_TRUE(row(pending));
    EXPECT_TRUE(row(other_day));
    // Six rows were added by hand; one was deleted and one inserted.
    EXPECT_EQ(count_rows(), 6);

    // Each issue's list was asked for from the window's start.
    auto lists = jira.requests_to("GET", FakeJiraWorklogs::worklog_path("ABC-1"));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].param("startedAfter"), "1709424000000");
    auto searches = jira.requests_to("POST", FakeJira::kSearch);
    ASSERT_EQ(searches.size(), 1u);
    auto search = json::parse(searches[0].body);
    EXPECT_EQ(search["jql"],
              R"(worklogDate >= "2024-03-03" AND worklogDate <= "2024-03-07" AND worklogAuthor = currentUser())");
    // The parent has to be requested in the search, or there would be nothing to cache for the
    // check at the end.
    EXPECT_NE(std::find(search["fields"].begin(), search["fields"].end(), "parent"), search["fields"].end());

    // The same import again changes nothing, and the account id is not asked for again.
    EXPECT_EQ(ok("jira_import_worklogs", kDay),
              json::parse(R"({"imported":0,"updated":0,"deleted":0,"skipped":3,"issues_checked":2,"warnings":[]})"));
    EXPECT_EQ(count_rows(), 6);
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 1u);

    // The found issues were cached with their parent.
    auto cached =
        core.pool().query_one("SELECT summary, parent_key, parent_summary FROM issues WHERE issue_key = 'ABC-1'");
    ASSERT_TRUE(cached.ok() && *cached);
    EXPECT_EQ((**cached).text("parent_key"), "ABC-100");
    EXPECT_EQ((**cached).text("parent_summary"), "Auth");
}

// Five worklogs in pages of two give the offsets 0, 2 and 4. The third page completes the total,
// so no fourth request follows.
TEST_F(ImportTest, ListsAreReadPageByPage) {
    store.set_page_size(2);
    for (int i = 0; i < 5; ++i) store.seed("ABC-1", kMe, "2024-03-05T0" + std::to_string(i) + ":00:00.000+0000", 60);
    EXPECT_EQ(ok("jira_import_worklogs", kDay)["imported"], 5);
    std::vector<std::string> offsets;
    for (const auto& r : jira.requests_to("GET", FakeJiraWorklogs::worklog_path("ABC-1")))
        offsets.push_back(r.param("startAt").value_or("none"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "2", "4"}));
}

struct FailingList {
    const char* name;
    std::vector<Reply> replies;  // what ABC-1's worklog list answers
    std::string warning;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FailingList& f, std::ostream* os) { *os << f.name; }

class ImportFailureTest : public ImportTest, public ::testing::WithParamInterface<FailingList> {};

// ABC-1's list fails while ABC-2's works. A worklog missing from a failed list may still exist, so
// both rows of ABC-1 stay, even the one whose id Jira does not hold. ABC-2 gets one insert and one
// delete as usual, and the failure shows up as a warning, not as an error of the command.
TEST_P(ImportFailureTest, NothingOfAFailedIssueIsDeleted) {
    const auto seen_id = store.seed("ABC-1", kMe, "2024-03-05T08:00:00.000+0000", 600);
    const auto seen = add_local(synced("ABC-1", seen_id, store.worklogs("ABC-1")[0]["updated"]));
    const auto lost_on_failed_issue = add_local(synced("ABC-1", "88888", "x"));
    const auto gone_on_other_issue = add_local(synced("ABC-2", "77777", "x"));
    store.seed("ABC-2", kMe, "2024-03-05T12:00:00.000+0000", 600);
    // The replies are used up in order, one per request, which lets a case give a good first page
    // and a bad second one.
    for (const auto& reply : GetParam().replies) jira.enqueue("GET", FakeJiraWorklogs::worklog_path("ABC-1"), reply);

    auto summary = ok("jira_import_worklogs", kDay);
    EXPECT_EQ(summary["warnings"], json({GetParam().warning}));
    EXPECT_EQ(summary["imported"], 1);  // the other issue is reconciled as usual
    EXPECT_EQ(summary["deleted"], 1);
    EXPECT_TRUE(row(seen));
    EXPECT_TRUE(row(lost_on_failed_issue));
    EXPECT_FALSE(row(gone_on_other_issue));
}

// The total is independent of the worklogs passed in, so a page can promise more than the list
// delivers.
json one_worklog_page(std::size_t start, std::size_t total, std::vector<json> worklogs) {
    return {{"startAt", start}, {"maxResults", 1}, {"total", total}, {"worklogs", worklogs}};
}

// In the second case the first page brings one worklog of three and the next is empty. Reading
// stops there and the issue counts as failed, because treating the short list as complete could
// delete rows. In the third, column 23 is the brace that closes the entry, where the missing
// author is noticed.
INSTANTIATE_TEST_SUITE_P(
    Failures, ImportFailureTest,
    ::testing::Values(
        FailingList{"server error",
                    {Reply::json(jira_shapes::error({"Internal server error"}).dump(), 500)},
                    "Failed to fetch worklogs for ABC-1: Jira API error (500): Internal server error"},
        FailingList{
            "list shorter than its total",
            {Reply::json(
                 one_worklog_page(0, 3, {jira_shapes::worklog("5", "acc-me", "2024-03-05T08:00:00.000+0000", 60, "u")})
                     .dump()),
             Reply::json(one_worklog_page(1, 3, {}).dump())},
            "Failed to fetch worklogs for ABC-1: Incomplete worklog list for ABC-1: got 1 of 3"},
        FailingList{"unreadable answer",
                    {Reply::json(R"({"worklogs":[{"id":"5"}]})")},
                    "Failed to fetch worklogs for ABC-1: Failed to parse response: missing field `author` at line 1 "
                    "column 23"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "server
        // error" becomes "server_error".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// With no search result there are no issues to compare, so the old row stays. The command itself
// succeeds with zero counts and reports the failure as a warning.
TEST_F(ImportTest, FailedSearchDeletesNothing) {
    jira.route("POST", FakeJira::kSearch, Reply::json(jira_shapes::error({"Error in the JQL Query"}).dump(), 400));
    const auto kept = add_local(synced("ABC-1", "99999", "x"));
    EXPECT_EQ(ok("jira_import_worklogs", kDay),
              json::parse(R"({"imported":0,"updated":0,"deleted":0,"skipped":0,"issues_checked":0,
                  "warnings":["JQL search failed: Jira API error (400): Error in the JQL Query"]})"));
    EXPECT_TRUE(row(kept));
}

TEST_F(ImportTest, RefusedArgumentsTouchNothing) {
    EXPECT_EQ(error("jira_import_worklogs_range", R"({"dateFrom":"2024-03-06","dateTo":"2024-03-05"})"),
              "Invalid range: '2024-03-06' is after '2024-03-05'");
    EXPECT_EQ(error("jira_import_worklogs", R"({"date":"2024-13-01"})").rfind("Invalid date '2024-13-01': ", 0), 0u);
    disconnect();
    EXPECT_EQ(error("jira_import_worklogs", kDay), "Jira not configured. Go to Settings to set up connection.");
    // The requests were not cleared in between, so this covers the refused dates as well as the
    // missing connection.
    EXPECT_TRUE(jira.requests().empty());
}

// The reconciliation alone, from a hand-built answer.
class ReconcileTest : public ImportTest {
protected:
    // Reads the local stamps as they are now, so call it after adding the rows and before
    // simulating a change by another writer. The far-off cutoff makes the rows old enough to
    // delete, which leaves status and the deletion flag to decide.
    commands::ReconcileInput input(bool deletions_allowed) {
        commands::ReconcileInput in;
        in.account_id = kMe;
        in.deletion_cutoff = "9999-12-31 00:00:00";
        in.window_start = "2024-03-03";
        in.window_end = "2024-03-07";
        in.range_start = ymd(2024, 3, 5);
        in.range_end = ymd(2024, 3, 5);
        in.deletions_allowed = deletions_allowed;
        auto rows = core.pool().query(
            "SELECT jira_worklog_id, jira_updated_at FROM worklogs WHERE jira_worklog_id IS NOT NULL");
        // A NULL stamp is kept as an empty optional, so a row without a stamp is still known by
        // its Jira id.
        for (const auto& r : *rows) in.local[r.text("jira_worklog_id")] = r.opt_text("jira_updated_at");
        return in;
    }
    // By default a worklog of 120 seconds at 09:00 Berlin time, without a comment. The test on
    // pushes of unknown outcome depends on these values.
    static jira::JiraWorklogEntry entry(const std::string& id, const std::string& updated,
                                        const std::string& started = "2024-03-05T08:00:00.000+0000") {
        jira::JiraWorklogEntry e;
        e.id = id;
        e.author.account_id = kMe;
        e.started = started;
        e.time_spent_seconds = 120;
        e.updated = updated;
        return e;
    }
    static commands::IssueWorklogs answer(const std::string& key, std::vector<jira::JiraWorklogEntry> entries) {
        jira::JiraWorklogListResponse list;
        list.worklogs = std::move(entries);
        return commands::IssueWorklogs{key, std::move(list)};
    }
};

// Five rows for five decisions. Row 1 has no stamp and is updated; row 2 is pending and row 3
// changed since the map was read, so both are skipped; of the two rows missing from ABC-2's
// answer, the one in error stays and the synced one is deleted.
TEST_F(ReconcileTest, UpdatesFollowTheStoredStampAndNeverDeletePendingRows) {
    const auto no_stamp = add_local(synced("ABC-1", "1", "x"));
    exec("UPDATE worklogs SET jira_updated_at = NULL WHERE id = ?1", {no_stamp});
    const auto pending_with_id = add_local(synced("ABC-1", "2", "old"));
    exec("UPDATE worklogs SET sync_status = 'pending' WHERE id = ?1", {pending_with_id});
    const auto raced = add_local(synced("ABC-1", "3", "seen-by-map"));
    const auto unseen_pending = add_local(synced("ABC-2", "4", "x"));
    exec("UPDATE worklogs SET sync_status = 'error' WHERE id = ?1", {unseen_pending});
    const auto unseen_synced = add_local(synced("ABC-2", "5", "x"));

    auto in = input(true);
    // Another writer changed row 3 after the map was read.
    exec("UPDATE worklogs SET jira_updated_at = 'changed-meanwhile' WHERE id = ?1", {raced});
    // Stamps n1 to n3 differ from what the map holds, so by stamp alone the three rows would be
    // due for an update.
    in.fetched.push_back(answer("ABC-1", {entry("1", "n1"), entry("2", "n2"), entry("3", "n3")}));
    in.fetched.push_back(answer("ABC-2", {}));
    std::vector<std::string> warnings;
    auto counts = commands::reconcile_worklogs(in, core.pool(), datetime::find_zone("Europe/Berlin"), warnings);
    ASSERT_TRUE(counts.ok()) << counts.error();
    EXPECT_EQ(counts->updated, 1u);
    EXPECT_EQ(counts->skipped, 2u);
    EXPECT_EQ(counts->deleted, 1u);
    EXPECT_EQ((*row(no_stamp))["jira_updated_at"], "n1");
    // A row holding a worklog that its local edit has not reached yet is
    // never overwritten with Jira's older values.
    EXPECT_EQ((*row(pending_with_id))["jira_updated_at"], "old");
    EXPECT_EQ((*row(pending_with_id))["sync_status"], "pending");
    // The update applies only if the row still has the stamp that was read into the map; here it
    // does not, and the other writer's value stands.
    EXPECT_EQ((*row(raced))["jira_updated_at"], "changed-meanwhile");
    EXPECT_TRUE(row(unseen_pending));
    EXPECT_FALSE(row(unseen_synced));
    EXPECT_TRUE(warnings.empty());
}

// The row is synced, old enough and absent from a successful list, so the flag alone keeps it. A
// worklog unknown locally is still inserted.
TEST_F(ReconcileTest, WithoutDeletionsOnlyInsertsAndUpdates) {
    const auto unseen = add_local(synced("ABC-1", "1", "x"));
    auto in = input(false);
    in.fetched.push_back(answer("ABC-1", {entry("9", "n9")}));
    in.fetched.push_back(commands::IssueWorklogs{"ABC-2", Result<jira::JiraWorklogListResponse>(err("boom"))});
    std::vector<std::string> warnings{"earlier"};
    auto counts = commands::reconcile_worklogs(in, core.pool(), datetime::find_zone("Europe/Berlin"), warnings);
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->imported, 1u);
    EXPECT_EQ(counts->deleted, 0u);
    EXPECT_TRUE(row(unseen));
    // New warnings are added behind those the caller already had.
    EXPECT_EQ(warnings, (std::vector<std::string>{"earlier", "Failed to fetch worklogs for ABC-2: boom"}));
}

// A Jira worklog no row holds goes to a row whose last push has an unknown
// outcome (marked) and sent that very worklog (same issue, start to the
// second, time spent and note): "synced", or, when the row was edited since,
// holding the worklog for the next push to update. Each row takes one
// worklog at most; other rows are left alone and the rest is inserted.
TEST_F(ReconcileTest, AWorklogLeftByAPushOfUnknownOutcomeGoesToThatRow) {
    // The 100 seconds are stored exactly but sent as 120, which is what the entries carry, so a
    // match has to compare the rounded value. The empty note matches an entry without a comment.
    auto unsent = [&](const std::string& key, const std::string& started_at) {
        return add_local(Local{.issue_key = key,
                               .started_at = started_at,
                               .started_date = "2024-03-05",
                               .duration_seconds = 100,
                               .description = ""});
    };
    auto mark = [&](std::int64_t id) { ASSERT_TRUE(db::worklogs::mark_push_attempt(core.pool(), id).ok()); };
    const auto answer_lost = unsent("ABC-1", "2024-03-05T09:00:00+01:00");
    mark(answer_lost);
    // The failure is recorded after the mark and must not clear it: a row in error with a mark is
    // still a candidate.
    ASSERT_TRUE(db::worklogs::mark_error(core.pool(), answer_lost, "unreadable", ErrorCode::internal).ok());
    const auto process_ended = unsent("ABC-1", "2024-03-05T09:00:00+01:00");
    mark(process_ended);
    const auto edited = unsent("ABC-1", "2024-03-05T10:00:00+01:00");
    mark(edited);
    // The edit comes after the mark, so the row now says 13:00 and 900 seconds while Jira's copy
    // says 10:00 and 120. It can be matched only by what was sent, not by what the row holds now.
    ok("update_worklog",
       json{{"id", edited}, {"durationSeconds", 900}, {"startedAt", "2024-03-05T13:00:00+01:00"}}.dump());
    // Same issue, start and duration as the first two rows but without a mark, so it must not
    // receive a worklog.
    const auto never_sent = unsent("ABC-1", "2024-03-05T09:00:00+01:00");
    const auto other_issue = unsent("ABC-2", "2024-03-05T09:00:00+01:00");
    mark(other_issue);

    auto in = input(true);
    // Entries 1, 2 and 4 are alike and 3 starts an hour later. Two marked rows fit the three
    // alike, so 1 and 2 go to them, 3 goes to the edited row, and 4 is left over and inserted:
    // three updates, one import.
    in.fetched.push_back(answer("ABC-1", {entry("1", "n1"), entry("2", "n2"),
                                          entry("3", "n3", "2024-03-05T09:00:00.000+0000"), entry("4", "n4")}));
    std::vector<std::string> warnings;
    auto counts = commands::reconcile_worklogs(in, core.pool(), datetime::find_zone("Europe/Berlin"), warnings);
    ASSERT_TRUE(counts.ok()) << counts.error();
    EXPECT_EQ(counts->updated, 3u);
    EXPECT_EQ(counts->imported, 1u);

    // Condenses a row to status, Jira id or a dash, and stored seconds, which keeps the
    // expectations on one line.
    auto taken = [&](std::int64_t id) {
        auto r = *row(id);
        return r["sync_status"].get<std::string>() + " " +
               (r["jira_worklog_id"].is_null() ? "-" : r["jira_worklog_id"].get<std::string>()) + " " +
               std::to_string(r["duration_seconds"].get<std::int64_t>());
    };
    EXPECT_EQ(taken(answer_lost), "synced 1 100");
    EXPECT_EQ(taken(process_ended), "synced 2 100");
    // Still pending although it has a Jira id now, and its 900 seconds are untouched: the next
    // push has to bring the edit to worklog 3.
    EXPECT_EQ(taken(edited), "pending 3 900");
    EXPECT_EQ(taken(never_sent), "pending - 100");
    EXPECT_EQ(taken(other_issue), "pending - 100");
    EXPECT_EQ(count_rows("jira_worklog_id = '4' AND sync_status = 'synced'"), 1);
    // The edited row holds its copy now; the row of the other issue still waits.
    EXPECT_EQ(count_rows("push_attempt_at IS NOT NULL"), 1);
}

TEST_F(ImportTest, AccountIdIsOnlyEverUsedWithItsOwnConnection) {
    // Obtained before the switch, so it keeps the old address and credentials while the shared
    // state moves on to new ones.
    auto old_client = commands::client_for_state(core.state());
    ASSERT_TRUE(old_client.ok());

    // The connection changes while a command still holds a client of the old one.
    jira.serve_myself(jira_shapes::user(kMe, "Mia Krystof"), kAuth);
    core.state().replace_jira_config(state::JiraConfig{jira.base_url(), state::ApiTokenAuth{"bo@example.com", "t2"}});
    // The old client gets its own id, but the result is not cached, because the cache belongs to
    // the connection that is current by now.
    auto id = commands::session_account_id(core.state(), *old_client);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(*id, kMe);
    EXPECT_EQ(core.state().account_id_cache.get(), std::nullopt);  // not left behind for the new connection

    // An id cached for the new connection is not handed to the old client.
    core.state().account_id_cache.set("acc-bo");
    jira.clear_requests();
    id = commands::session_account_id(core.state(), *old_client);
    EXPECT_EQ(*id, kMe);
    // One request shows that the old client asked Jira even though the cache held a value.
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 1u);

    // A client of the current connection uses the cache without asking Jira.
    auto new_client = commands::client_for_state(core.state());
    jira.clear_requests();
    EXPECT_EQ(*commands::session_account_id(core.state(), *new_client), "acc-bo");
    EXPECT_TRUE(jira.requests().empty());

    // Every change of connection empties it.
    connect();
    EXPECT_EQ(core.state().account_id_cache.get(), std::nullopt);
}

// A delete whose process ended after its DELETE left: the row is being
// deleted, and is neither listed nor counted. An import settles it by the
// worklog's id whether or not its issue is in the search (the worklog was
// often the user's only one there): gone in Jira, the row goes and counts as
// deleted; still there, the row stays for the next push.
TEST_F(ImportTest, RowBeingDeletedIsSettledByItsIdAndNeverCounted) {
    store.add_issue("ABC-7", "Only worklog here");
    const auto arrived_id = store.seed("ABC-7", kMe, "2024-03-05T08:00:00.000+0000", 1800, "Gone");
    const auto kept_id = store.seed("ABC-2", kMe, "2024-03-05T09:00:00.000+0000", 1200, "Still there");
    // Three rows on the same day with 600 seconds apiece; without the exclusion of rows being
    // deleted the total would be 1800.
    const auto arrived = add_local(synced("ABC-7", arrived_id, "s1", "2024-03-05T09:00:00+01:00"));
    const auto kept = add_local(synced("ABC-2", kept_id, "s2", "2024-03-05T10:00:00+01:00"));
    const auto other = add_local(synced("ABC-1", "777", "s3", "2024-03-05T12:00:00+01:00"));
    // What the delete recorded before its DELETE left; the first one reached Jira.
    exec("UPDATE worklogs SET delete_sent_at = datetime('now') WHERE id IN (?1, ?2)", {arrived, kept});
    // Puts the fake in the state after a DELETE that arrived, while the local row still waits for
    // its outcome.
    store.remove(arrived_id);

    // Counted before the import, so the two marked rows are hidden by their mark alone, and just
    // the third contributes.
    EXPECT_EQ(ok("get_day_total_seconds", kDay), 600);
    const auto listed = ok("get_worklogs", R"({"filter":{"date":"2024-03-05"}})");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], other);

    // Another day: neither issue is in the search.
    const auto summary = ok("jira_import_worklogs", R"({"date":"2024-03-20"})");
    EXPECT_EQ(summary["deleted"], 1);
    EXPECT_EQ(row(arrived), std::nullopt);
    ASSERT_NE(row(kept), std::nullopt);
    // The import reads Jira and does not repeat the DELETE; the worklog is still there.
    EXPECT_EQ(store.worklogs("ABC-2").size(), 1u);
    // The surviving row keeps its mark and stays out of the total.
    EXPECT_EQ(ok("get_day_total_seconds", kDay), 600);
}

}  // namespace
}  // namespace zentik::testing
