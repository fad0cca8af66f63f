/*
 * Checks the commands that read other people's worklogs from Jira for a span of local dates, by
 * team, by user and by issue. The fixture puts worklogs on both sides of a local midnight and lets
 * one issue fail once; the tests compare the answer and then the recorded searches, which reach
 * further than the days asked for, so that the exact cut is seen to be made on the worklogs
 * themselves. Whatever a failed issue or the search cap leaves out must be named in the answer and
 * on standard error, which is why those calls run under a capture. Argument checks must end
 * without a request, and the helper tests need no Jira.
 */
#include <algorithm>

#include "commands/jira_team.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

const char* kNotConfigured = "Jira not configured. Go to Settings to set up connection.";

// Works on its own copy. Ids are compared as text, so 10 comes before 9; that does no harm as long
// as both sides of a comparison pass through here.
json by_id(json worklogs) {
    std::sort(worklogs.begin(), worklogs.end(),
              [](const json& a, const json& b) { return a["id"].get<std::string>() < b["id"].get<std::string>(); });
    return worklogs;
}

// Colleagues' worklogs around one local day, seen from a zone two hours east of UTC.
class TeamTest : public SyncTest {
protected:
    TeamTest() {
        // ABC-1 alone has a parent and an estimate; ABC-2 stands for issues where Jira gives
        // neither.
        store.add_issue(
            "ABC-1", "Login page",
            {{"parent", {{"key", "ABC-100"}, {"fields", {{"summary", "Auth"}}}}}, {"timeoriginalestimate", 7200}});
        store.add_issue("ABC-2", "Search");
        store.add_issue("ABC-3", "Broken");
        // 23:30 UTC on the 4th is 01:30 on the 5th two hours further east, so this one belongs to
        // the day asked for although its UTC date does not.
        kept_night = store.seed("ABC-1", "acc-a", "2024-03-04T23:30:00.000+0000", 1800, "Pairing", "Ann A.");
        store.seed("ABC-1", "acc-a", "2024-03-05T22:30:00.000+0000", 600, std::nullopt, "Ann A.");  // the 6th here
        // Same issue and same day, but an account the team and user tests do not ask for: it shows
        // that worklogs are also filtered by author, since Jira lists an issue's worklogs of all
        // authors.
        colleague = store.seed("ABC-1", "acc-c", "2024-03-05T10:00:00.000+0000", 300, std::nullopt, "Cem C.");
        kept_day = store.seed("ABC-2", "acc-a", "2024-03-05T09:00:00.000+0000", 900, std::nullopt, std::nullopt);
        store.seed("ABC-3", "acc-a", "2024-03-05T09:00:00.000+0000", 900);
        // Queued for one use: the first read of ABC-3 gets the 500, a later one finds the worklog
        // seeded above. The tests therefore also depend on a failed list not being tried again
        // within the same command, as a second try would succeed and no failure would be named.
        jira.enqueue("GET", FakeJiraWorklogs::worklog_path("ABC-3"),
                     Reply::json(jira_shapes::error({"Internal server error"}).dump(), 500));
    }

    json night() const {
        return {{"id", kept_night},
                {"issue_key", "ABC-1"},
                {"issue_summary", "Login page"},
                {"started_at", "2024-03-05T01:30:00+02:00"},
                {"duration_seconds", 1800},
                {"description", "Pairing"},
                {"author_name", "Ann A."},
                {"author_account_id", "acc-a"},
                {"issue_parent_key", "ABC-100"},
                {"issue_parent_summary", "Auth"}};
    }
    // The gaps in Jira's data are filled in different ways: no comment gives an empty description,
    // no display name gives Unknown, and no parent gives nulls instead of absent members.
    json day() const {
        return {{"id", kept_day},
                {"issue_key", "ABC-2"},
                {"issue_summary", "Search"},
                {"started_at", "2024-03-05T11:00:00+02:00"},
                {"duration_seconds", 900},
                {"description", ""},
                {"author_name", "Unknown"},
                {"author_account_id", "acc-a"},
                {"issue_parent_key", nullptr},
                {"issue_parent_summary", nullptr}};
    }

    // POSIX signs run the other way round, so GMT-2 means +02:00. As a member of the derived class
    // it is set after the base fixture's zone and undone before it. The core is already built by
    // then, so the offset has to be read when a command runs, not when the program starts.
    ScopedEnv east{"TZ", "Etc/GMT-2"};
    // Ids are given out by the fake, so they are kept here for the tests to compare with.
    std::string kept_night, kept_day, colleague;
};

TEST_F(TeamTest, TeamWorklogsOfOneLocalDayEastOfUtc) {
    ::testing::internal::CaptureStderr();
    auto result = ok("jira_fetch_team_worklogs",
                     R"({"accountIds":["acc-a","acc-b"],"dateFrom":"2024-03-05","dateTo":"2024-03-05",
                         "includeEstimates":true})");
    // Ends the capture begun above; googletest allows only one capture of a stream at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Two of the five seeded worklogs are left: one falls on the local 6th, one is by acc-c, and
    // one sits on the issue whose list fails.
    EXPECT_EQ(by_id(result["worklogs"]), by_id(json{night(), day()}));
    // acc-b was asked for and has no worklog in the answer.
    EXPECT_EQ(result["missing_account_ids"], json({"acc-b"}));
    EXPECT_EQ(result["failed_issue_keys"], json({"ABC-3"}));
    EXPECT_EQ(result["incomplete"], json({{"search_capped", false}, {"failed_issue_keys", {"ABC-3"}}}));
    EXPECT_EQ(
        err,
        "jira_fetch_team_worklogs: failed to fetch worklogs for ABC-3: Jira API error (500): Internal server error\n");
    // ABC-3 is among them: the issues come from the search, so a failed worklog list does not
    // remove one.
    ASSERT_EQ(result["issues"].size(), 3u);
    EXPECT_EQ(result["issues"][0]["issue_key"], "ABC-1");
    EXPECT_EQ(result["issues"][0]["original_estimate_seconds"], 7200);
    EXPECT_EQ(result["issues"][0]["parent_key"], "ABC-100");

    auto searches = jira.requests_to("POST", FakeJira::kSearch);
    ASSERT_EQ(searches.size(), 1u);
    auto search = json::parse(searches[0].body);
    // Jira judges worklogDate in a zone of its own, so the search takes one day more at either
    // end. Asked for the 5th alone, it could miss the night worklog, which is dated the 4th in
    // UTC.
    EXPECT_EQ(search["jql"],
              R"(worklogDate >= "2024-03-04" AND worklogDate <= "2024-03-06" AND worklogAuthor in ("acc-a", "acc-b"))");
    // Jira's search returns the fields it is asked for, and the parent and the estimate checked
    // above come from these two.
    for (const char* field : {"parent", "timeoriginalestimate"})
        EXPECT_NE(std::find(search["fields"].begin(), search["fields"].end(), field), search["fields"].end()) << field;
    for (const char* key : {"ABC-1", "ABC-2", "ABC-3"}) {
        auto lists = jira.requests_to("GET", FakeJiraWorklogs::worklog_path(key));
        ASSERT_FALSE(lists.empty()) << key;
        // The local 5th begins at 22:00 UTC on the 4th, so this bound, in milliseconds, lies 22
        // hours ahead of it and cuts nothing off the day.
        EXPECT_EQ(lists[0].param("startedAfter"), "1709510400000") << key;  // 2024-03-04T00:00:00Z
    }
}

TEST_F(TeamTest, UserAndIssueWorklogs) {
    ::testing::internal::CaptureStderr();
    auto mine = ok("jira_fetch_user_worklogs",
                   R"({"accountId":"acc-a","authorName":"Ann","dateFrom":"2024-03-05","dateTo":"2024-03-05"})");
    const std::string err = ::testing::internal::GetCapturedStderr();
    json night_ann = night(), day_ann = day();
    // The name passed in as authorName replaces Jira's, both the real one and the Unknown used
    // where there is none.
    night_ann["author_name"] = "Ann";
    day_ann["author_name"] = "Ann";
    EXPECT_EQ(by_id(mine["worklogs"]), by_id(json{night_ann, day_ann}));
    // ABC-3's failure leaves its worklogs out, and the answer and a line say so.
    EXPECT_EQ(mine["incomplete"], json({{"search_capped", false}, {"failed_issue_keys", {"ABC-3"}}}));
    EXPECT_EQ(
        err,
        "jira_fetch_user_worklogs: failed to fetch worklogs for ABC-3: Jira API error (500): Internal server error\n");
    // back() picks the search of the latest call. A single account is matched with an equals sign,
    // not with a list as for a team.
    EXPECT_EQ(json::parse(jira.requests_to("POST", FakeJira::kSearch).back().body)["jql"],
              R"(worklogDate >= "2024-03-04" AND worklogDate <= "2024-03-06" AND worklogAuthor = "acc-a")");

    // Read again, ABC-3 answers: nothing is missing and the member is left out.
    auto again = ok("jira_fetch_user_worklogs",
                    R"({"accountId":"acc-a","authorName":"Ann","dateFrom":"2024-03-05","dateTo":"2024-03-05"})");
    EXPECT_FALSE(again.contains("incomplete")) << again.dump();

    auto on_issue = ok("jira_fetch_issue_worklogs",
                       R"({"issueKeys":["ABC-1","abc-1"],"dateFrom":"2024-03-05","dateTo":"2024-03-05"})");
    // Jira knows no abc-1: its list fails, and is named.
    EXPECT_EQ(on_issue["incomplete"], json({{"search_capped", false}, {"failed_issue_keys", {"abc-1"}}}));
    // Only issue and date filter here, so the colleague's worklog is in, while the one at 22:30
    // UTC is out as before.
    std::vector<std::string> ids;
    for (const auto& w : on_issue["worklogs"]) ids.push_back(w["id"]);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected{kept_night, colleague};  // every author; abc-1 is unknown to Jira
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The dates do not appear in this search; they are applied to the worklogs read. Keys go out
    // as they were spelled, and abc-1 is not merged with ABC-1.
    EXPECT_EQ(json::parse(jira.requests_to("POST", FakeJira::kSearch).back().body)["jql"],
              R"(key in ("ABC-1", "abc-1"))");
}

TEST_F(TeamTest, ArgumentChecks) {
    std::vector<std::string> hundred;
    // The limit includes 100: that many accounts get as far as the connection check, one more is
    // turned down before it.
    for (int i = 0; i < 100; ++i) hundred.push_back("acc-" + std::to_string(i));
    auto hundred_and_one = hundred;
    hundred_and_one.push_back("acc-x");
    // Without a connection the cases show what is checked first: an argument error means the check
    // comes before the connection, and the not-configured message means the arguments seen so far
    // were accepted.
    disconnect();
    struct Case {
        std::string command;
        json args;
        std::string error;  // empty: succeeds with `answer`
        json answer;
    };
    // An empty list of accounts or issues is answered at once, even with unreadable dates. In the
    // team command the ids and dates are checked before the connection. The case that ends in bad
    // id also shows that colon, hyphen and underscore are allowed, since the id before it passes;
    // a dot, a space and a letter beyond ASCII are not.
    const Case cases[] = {
        {"jira_fetch_team_worklogs",
         {{"accountIds", json::array()}, {"dateFrom", "bad"}, {"dateTo", "bad"}, {"includeEstimates", false}},
         "",
         json::parse(R"({"worklogs":[],"issues":[],"missing_account_ids":[],"failed_issue_keys":[]})")},
        {"jira_fetch_team_worklogs",
         {{"accountIds", hundred_and_one},
          {"dateFrom", "2024-03-05"},
          {"dateTo", "2024-03-05"},
          {"includeEstimates", false}},
         "Too many team members (101). Maximum is 100.",
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", hundred}, {"dateFrom", "2024-03-05"}, {"dateTo", "2024-03-05"}, {"includeEstimates", false}},
         kNotConfigured,
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", {"acc-a", "557058:f0-9_x", "bad id"}},
          {"dateFrom", "2024-03-05"},
          {"dateTo", "2024-03-05"},
          {"includeEstimates", false}},
         "Invalid accountId: bad id",
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", {"acc.x"}}, {"dateFrom", "2024-03-05"}, {"dateTo", "2024-03-05"}, {"includeEstimates", false}},
         "Invalid accountId: acc.x",
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", {"j\u00fcrgen"}},
          {"dateFrom", "2024-03-05"},
          {"dateTo", "2024-03-05"},
          {"includeEstimates", false}},
         "Invalid accountId: j\u00fcrgen",
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", {""}}, {"dateFrom", "2024-03-05"}, {"dateTo", "2024-03-05"}, {"includeEstimates", false}},
         "empty account_id not allowed",
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", {"acc-a"}}, {"dateFrom", "2024-03-06"}, {"dateTo", "2024-03-05"}, {"includeEstimates", false}},
         "date_from 2024-03-06 is after date_to 2024-03-05",
         {}},
        {"jira_fetch_team_worklogs",
         {{"accountIds", {"acc-a"}}, {"dateFrom", "2024-3-5"}, {"dateTo", "2024-03-05"}, {"includeEstimates", false}},
         "Invalid date_from '2024-3-5': " + std::string(datetime::kInvalid),
         {}},
        // The user and issue commands look at the dates only once connected.
        {"jira_fetch_user_worklogs",
         {{"accountId", "acc-a"}, {"authorName", "Ann"}, {"dateFrom", "x"}, {"dateTo", "x"}},
         kNotConfigured,
         {}},
        {"jira_fetch_user_worklogs",
         {{"accountId", "a b"}, {"authorName", "Ann"}, {"dateFrom", "x"}, {"dateTo", "x"}},
         "Invalid accountId: a b",
         {}},
        {"jira_fetch_issue_worklogs",
         {{"issueKeys", json::array()}, {"dateFrom", "x"}, {"dateTo", "x"}},
         "",
         json::parse(R"({"worklogs":[]})")},
        {"jira_fetch_issue_worklogs",
         {{"issueKeys", {"ABC-1", "abc-12"}}, {"dateFrom", "x"}, {"dateTo", "x"}},
         kNotConfigured,
         {}},
    };
    for (const auto& c : cases) {
        // The else belongs to this if, although EXPECT_EQ holds an if of its own: googletest's
        // macros are written to allow this.
        if (c.error.empty())
            EXPECT_EQ(ok(c.command, c.args.dump()), c.answer) << c.args;
        else
            EXPECT_EQ(error(c.command, c.args.dump()), c.error) << c.args;
    }
    // The wrong key stands second, so checking the first alone would not do. It is refused before
    // the connection and the dates are looked at. Small letters are no fault, as abc-12 passed
    // above.
    for (const char* bad : {"ABC12", "ABC-", "-12", "AB_C-1", "ABC-1A", "ABC-12-3", "ABC-1/../x"}) {
        EXPECT_FALSE(commands::is_issue_key(bad)) << bad;
        EXPECT_EQ(error("jira_fetch_issue_worklogs",
                        json{{"issueKeys", {"ABC-1", bad}}, {"dateFrom", "x"}, {"dateTo", "x"}}.dump()),
                  std::string("Invalid issue key: ") + bad);
    }
    // With a connection the user command gets as far as the dates.
    connect();
    EXPECT_EQ(error("jira_fetch_user_worklogs",
                    R"({"accountId":"acc-a","authorName":"Ann","dateFrom":"2024-03-05","dateTo":"05.03.2024"})"),
              "Invalid date_to '05.03.2024': " + std::string(datetime::kInvalid));
    // Covers the last call too: the date is parsed before a search is sent.
    EXPECT_TRUE(jira.requests().empty());
}

// The dumped text is compared as it is, because parsing it into nlohmann's default type would sort
// the keys and hide a change of order. Unset optional fields are written as null.
TEST(TeamHelpers, RecordsKeepTheirKeyOrderAndNulls) {
    commands::ExternalWorklog w;
    w.id = "1";
    w.issue_key = "ABC-1";
    w.started_at = "2024-03-05T01:30:00+02:00";
    w.duration_seconds = 60;
    w.author_name = "Unknown";
    w.author_account_id = "acc-a";
    EXPECT_EQ(zentik::json::Json(w).dump(),
              R"({"id":"1","issue_key":"ABC-1","issue_summary":null,"started_at":"2024-03-05T01:30:00+02:00",)"
              R"("duration_seconds":60,"description":"","author_name":"Unknown","author_account_id":"acc-a",)"
              R"("issue_parent_key":null,"issue_parent_summary":null})");
    // Unlike those nulls, an unset incomplete is left out altogether, so its presence alone tells
    // a reader that something is missing.
    EXPECT_EQ(zentik::json::Json(commands::TeamWorklogsResult{}).dump(),
              R"({"worklogs":[],"issues":[],"missing_account_ids":[],"failed_issue_keys":[]})");
    EXPECT_EQ(zentik::json::Json(commands::ExternalWorklogsResult{}).dump(), R"({"worklogs":[]})");
    commands::ExternalWorklogsResult cut;
    cut.incomplete = commands::WorklogsIncomplete{true, {"ABC-9"}};
    EXPECT_EQ(zentik::json::Json(cut).dump(),
              R"({"worklogs":[],"incomplete":{"search_capped":true,"failed_issue_keys":["ABC-9"]}})");
}

// More issues than one search returns: the figures are cut, and both the
// team and the user command say so in their answer and on standard error.
TEST_F(SyncTest, ASearchCutAtTheIssueCapIsNamed) {
    // Lies over the base fixture's zone until the test ends.
    ScopedEnv utc{"TZ", "UTC"};
    // One issue more than the cap of 1000, with one worklog on each, so the number of worklogs in
    // the answer equals the number of issues read.
    for (int i = 1; i <= 1001; ++i) {
        const std::string key = "BIG-" + std::to_string(i);
        store.add_issue(key, "Issue " + std::to_string(i));
        store.seed(key, "acc-a", "2024-03-05T09:00:00.000+0000", 60);
    }
    struct Case {
        const char* command;
        const char* args;
    };
    const Case cases[] = {
        {"jira_fetch_team_worklogs",
         R"({"accountIds":["acc-a"],"dateFrom":"2024-03-05","dateTo":"2024-03-05","includeEstimates":false})"},
        {"jira_fetch_user_worklogs",
         R"({"accountId":"acc-a","authorName":"Ann","dateFrom":"2024-03-05","dateTo":"2024-03-05"})"},
    };
    for (const auto& c : cases) {
        // Adds the command's name to a failure message from this round of the loop.
        SCOPED_TRACE(c.command);
        ::testing::internal::CaptureStderr();
        auto answer = ok(c.command, c.args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer["worklogs"].size(), 1000u);
        // A cut search is no failed issue: the list of keys stays, but empty.
        EXPECT_EQ(answer["incomplete"], json({{"search_capped", true}, {"failed_issue_keys", json::array()}}));
        EXPECT_EQ(err, std::string(c.command) +
                           ": the search stopped at 1000 issues; worklogs on further issues are left out\n");
    }
}

// The result follows the requested list and drops the accounts that have a worklog. Here b goes,
// and a, asked for twice, is named twice.
TEST(TeamHelpers, MissingAccountsKeepRequestOrderAndRepeats) {
    commands::ExternalWorklog w;
    w.author_account_id = "b";
    EXPECT_EQ(commands::compute_missing_account_ids({"a", "b", "c", "a"}, {w}),
              (std::vector<std::string>{"a", "c", "a"}));
}

}  // namespace
}  // namespace zentik::testing
