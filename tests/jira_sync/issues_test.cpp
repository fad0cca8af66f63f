/*
 * Runs issue searches against a scripted Jira reply, then reads the `issues` table directly, so
 * both the caller's answer and the rows left behind are checked. A test sets the reply with
 * `serve`, runs the command through `ok` or `error`, and looks at one row with `cached`. Where a
 * search cannot supply the needed arguments or hides the outcome, `commands::cache_issues` is
 * called directly. Steps within a test share one database and build on the rows left by earlier
 * steps, so their order matters.
 */
#include "commands/jira.hpp"
#include "commands/jira_issues.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class IssuesTest : public SyncTest {
protected:
    // The reply must be set before the search runs; a later call takes over from the earlier one,
    // which lets a test change what Jira says about the same issue.
    void serve(std::vector<json> issues) {
        jira.route("POST", FakeJira::kSearch, Reply::json(jira_shapes::search_page(issues).dump()));
    }

    // Gives JSON null both when the query fails and when there is no such row. Labels come back as
    // the stored text, so an empty list reads as the string "[]", not as a JSON array.
    json cached(const std::string& key) {
        auto r = core.pool().query_one(
            "SELECT summary, project_key, status, original_estimate_seconds, labels, workspace_id, parent_key "
            "FROM issues WHERE issue_key = ?1",
            {key});
        if (!r.ok() || !*r) return nullptr;
        const auto& x = **r;
        auto opt = [&](const char* c) { return x.is_null(c) ? json(nullptr) : json(x.text(c)); };
        return {{"summary", x.text("summary")},
                {"project_key", x.text("project_key")},
                {"status", opt("status")},
                {"estimate",
                 x.is_null("original_estimate_seconds") ? json(nullptr) : json(x.int64("original_estimate_seconds"))},
                {"labels", x.text("labels")},
                {"workspace_id", opt("workspace_id")},
                {"parent_key", opt("parent_key")}};
    }
};

// ABC-1 carries the optional fields and ABC-2 has none of them, so one reply covers both the
// filled and the defaulted columns.
TEST_F(IssuesTest, SearchAnswersJirasIssuesAndCachesThem) {
    serve({jira_shapes::issue("ABC-1", "Login page",
                              {{"status", {{"name", "In Progress"}}},
                               {"project", {{"key", "ABC"}}},
                               {"timeoriginalestimate", 3600},
                               {"labels", {"ui", "auth"}},
                               {"parent", {{"key", "ABC-100"}, {"fields", {{"summary", "Auth"}}}}}}),
           jira_shapes::issue("ABC-2", "Search")});

    auto issues = ok("jira_search_issues", R"({"jql":"project = ABC ORDER BY rank","maxResults":20})");
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0]["issue_key"], "ABC-1");
    EXPECT_EQ(issues[0]["original_estimate_seconds"], 3600);
    EXPECT_EQ(issues[1]["labels"], json::array());

    auto body = json::parse(jira.requests_to("POST", FakeJira::kSearch)[0].body);
    EXPECT_EQ(body["jql"], "project = ABC ORDER BY rank");
    EXPECT_EQ(body["maxResults"], 20);
    // The scripted reply does not depend on the fields asked for, so leaving one out of the
    // request would show only here.
    for (const char* field : {"parent", "timeoriginalestimate"})
        EXPECT_NE(std::find(body["fields"].begin(), body["fields"].end(), field), body["fields"].end()) << field;

    EXPECT_EQ(cached("ABC-1"), (json{{"summary", "Login page"},
                                     {"project_key", "ABC"},
                                     {"status", "In Progress"},
                                     {"estimate", 3600},
                                     {"labels", R"(["ui","auth"])"},
                                     {"workspace_id", jira.base_url()},
                                     {"parent_key", "ABC-100"}}));
    EXPECT_EQ(cached("ABC-2")["labels"], "[]");
    EXPECT_EQ(cached("ABC-2")["status"], nullptr);
}

TEST_F(IssuesTest, EstimateIsReplacedOnlyWhenAskedTo) {
    serve({jira_shapes::issue("ABC-1", "Login page", {{"timeoriginalestimate", 3600}})});
    ok("jira_search_issues", R"({"jql":"key = ABC-1"})");

    // An import's result has no estimate: the cached one stays.
    jira::JiraIssue from_import;
    from_import.issue_key = "ABC-1";
    from_import.summary = "Login page (renamed)";
    // The last argument, false, keeps the stored 3600 while the summary is still replaced. The
    // empty workspace is not skipped: it overwrites the stored one with NULL.
    ASSERT_TRUE(commands::cache_issues(core.pool(), {from_import}, std::nullopt, false).ok());
    EXPECT_EQ(cached("ABC-1")["estimate"], 3600);
    EXPECT_EQ(cached("ABC-1")["summary"], "Login page (renamed)");
    EXPECT_EQ(cached("ABC-1")["workspace_id"], nullptr);

    // A later search without one clears it; the stored site address is the workspace, as stored.
    exec("INSERT INTO settings (key, value) VALUES ('jira_site_url', ' https://acme.atlassian.net ')");
    serve({jira_shapes::issue("ABC-1", "Login page")});
    ok("jira_search_issues", R"({"jql":"key = ABC-1"})");
    EXPECT_EQ(cached("ABC-1")["estimate"], nullptr);
    EXPECT_EQ(cached("ABC-1")["workspace_id"], " https://acme.atlassian.net ");

    // Without a connection and a site address there is no workspace.
    exec("DELETE FROM settings WHERE key = 'jira_site_url'");
    disconnect();
    // Called directly because a search without a connection ends in an error before there is
    // anything to cache.
    ASSERT_TRUE(
        commands::cache_issues(core.pool(), {from_import}, commands::workspace_id_for_state(core.state()), true).ok());
    EXPECT_EQ(cached("ABC-1")["workspace_id"], nullptr);
}

TEST_F(IssuesTest, CacheFailureStillAnswersTheSearch) {
    exec("CREATE TRIGGER refuse_issues BEFORE INSERT ON issues BEGIN SELECT RAISE(ABORT, 'cache refused'); END");
    serve({jira_shapes::issue("ABC-1", "Login page"), jira_shapes::issue("ABC-2", "Search")});
    EXPECT_EQ(ok("jira_search_issues", R"({"jql":"project = ABC"})").size(), 2u);
    EXPECT_EQ(cached("ABC-1"), nullptr);

    // All or nothing: one refused issue leaves the cache as it was.
    exec("DROP TRIGGER refuse_issues");
    // Only ABC-2 is refused, so ABC-1, first in the list, must be undone with it.
    exec("CREATE TRIGGER refuse_second BEFORE INSERT ON issues WHEN NEW.issue_key = 'ABC-2' "
         "BEGIN SELECT RAISE(ABORT, 'cache refused'); END");
    jira::JiraIssue a, b;
    a.issue_key = "ABC-1";
    b.issue_key = "ABC-2";
    // The direct call exposes the error that the search command keeps from its caller.
    auto s = commands::cache_issues(core.pool(), {a, b}, std::nullopt, true);
    ASSERT_FALSE(s.ok());
    // `rfind` from position 0 tests for a prefix: the error starts with the key of the refused
    // issue.
    EXPECT_EQ(s.error().rfind("ABC-2: ", 0), 0u) << s.error();
    EXPECT_EQ(cached("ABC-1"), nullptr);
}

TEST_F(IssuesTest, SearchFailuresComeBackUnchanged) {
    jira.route("POST", FakeJira::kSearch,
               Reply::json(jira_shapes::error({"Error in the JQL Query: Expecting a field name"}).dump(), 400));
    EXPECT_EQ(error("jira_search_issues", R"({"jql":"= broken"})"),
              "Jira API error (400): Error in the JQL Query: Expecting a field name");
    // The 400 reply is still in place, so a different message shows that the missing connection
    // decided the answer.
    disconnect();
    EXPECT_EQ(error("jira_search_issues", R"({"jql":"project = ABC"})"),
              "Jira not configured. Go to Settings to set up connection.");
}

}  // namespace
}  // namespace zentik::testing
