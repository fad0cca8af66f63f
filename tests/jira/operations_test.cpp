/*
 * Exercises the JiraClient operations over HTTP against a fake Jira: searches, comments,
 * changelogs, worklogs, users, statuses, transitions and server info. A test sets a fixed reply, a
 * queue of replies or a handler for a path, calls the client, then compares the result with the
 * requests the fake recorded. Much of it is about paging: when another page is asked for, what
 * ends the paging, and whether a cut-off list is reported as such. The log lines the client writes
 * are collected too, since some of them must hide values that the returned error still shows.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "jira/client.hpp"
#include "support/fake_jira.hpp"

namespace zentik::jira {
namespace {

using testing::FakeJira;
using testing::RecordedRequest;
using testing::Reply;
namespace shapes = testing::jira_shapes;
using nlohmann::json;

// Googletest builds a new fixture for each test, so the fake's routes and the log lines don't
// carry over from one test to the next. Within a test they do, which is why clear_requests and
// logged.clear appear between steps.
class JiraOperationsTest : public ::testing::Test {
protected:
    FakeJira jira;
    std::vector<std::string> logged;

    // Builds a fresh client on each call, so paging state can't pass from one operation to
    // another. The log callback captures this, so a client must not outlive the fixture.
    JiraClient client() {
        auto c = JiraClient::create(std::make_shared<http::Client>(), jira.base_url(), "mia@example.com", "tok");
        c.log_to([this](const std::string& line) { logged.push_back(line); });
        return c;
    }

    // Jira holding `total` issues: every search page gives what maxResults asks
    // for from the token's offset, with a token while more remain.
    void serve_issues(int total) {
        // The handler runs later, when a request comes in, so total is captured by value; a
        // reference would dangle once serve_issues has returned.
        jira.route("POST", FakeJira::kSearch, [total](const RecordedRequest& r) {
            auto body = json::parse(r.body);
            // The token is simply the offset as text. With 120 issues and maxResults 100, the
            // first page holds 100 and the token 100; the second holds min(100, 120 - 100) = 20
            // and no token.
            const int offset = body.contains("nextPageToken") ? std::stoi(body["nextPageToken"].get<std::string>()) : 0;
            const int count = std::min<int>(body["maxResults"].get<int>(), total - offset);
            std::vector<json> issues;
            for (int i = offset; i < offset + count; ++i)
                issues.push_back(shapes::issue("P-" + std::to_string(i + 1), "Issue " + std::to_string(i + 1)));
            std::optional<std::string> token;
            if (offset + count < total) token = std::to_string(offset + count);
            return Reply::json(shapes::search_page(issues, token).dump());
        });
    }

    // The parsed bodies of the searches recorded since the last clear_requests, one for each page
    // asked for.
    std::vector<json> search_bodies() {
        std::vector<json> out;
        for (const auto& r : jira.requests_to("POST", FakeJira::kSearch)) out.push_back(json::parse(r.body));
        return out;
    }
};

// Runs each case through both search functions: the capped one also reports whether issues were
// left out, while the other returns the bare list. The recorded page sizes show how the maximum
// turns into requests.
TEST_F(JiraOperationsTest, SearchPagesUpToTheCap) {
    struct Case {
        std::optional<std::uint32_t> max;
        int available;
        std::vector<int> page_sizes;  // maxResults of each request
        std::size_t result;
        // Reaching the maximum is not enough to count as cut: with 1000 issues and no maximum
        // given, the tenth page completes the list without a token, so nothing was left out. With
        // 1500 the same ten pages are a cut.
        bool cut;  // the maximum left issues out
    };
    // A page asks for the maximum or 100, whichever is less, and the size stays the same for later
    // pages. A maximum of 250 therefore sends 100 three times, and 50 of the 300 issues are
    // dropped. No maximum means 1000, and 5000 is brought down to 1000.
    const Case cases[] = {
        {250, 400, {100, 100, 100}, 250, true},
        {250, 120, {100, 100}, 120, false},
        {5, 50, {5}, 5, true},
        {std::nullopt, 1500, std::vector<int>(10, 100), 1000, true},
        {5000, 1500, std::vector<int>(10, 100), 1000, true},
        {std::nullopt, 1000, std::vector<int>(10, 100), 1000, false},
        {200, 200, {100, 100}, 200, false},
    };
    for (const auto& c : cases) {
        jira.clear_requests();
        serve_issues(c.available);
        auto capped = client().search_issues_capped("project = P", {}, c.max);
        ASSERT_TRUE(capped.ok()) << capped.error();
        EXPECT_EQ(capped->hit_cap, c.cut) << c.available;
        EXPECT_EQ(capped->items.size(), c.result);
        // Drops the requests of the capped search, so the sizes collected below belong to the
        // second search alone. The route stays in place.
        jira.clear_requests();
        auto r = client().search_issues_with_fields("project = P", {}, c.max);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->size(), c.result);
        std::vector<int> sizes;
        for (const auto& b : search_bodies()) sizes.push_back(b["maxResults"].get<int>());
        EXPECT_EQ(sizes, c.page_sizes) << (c.max ? *c.max : 0);
        EXPECT_EQ(r->front().issue_key, "P-1");
        // Issue keys count up from P-1, so the last key shows that the surplus was trimmed from
        // the end and that no page was skipped or read twice.
        EXPECT_EQ(r->back().issue_key, "P-" + std::to_string(c.result));
        EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 0u);
    }
}

TEST_F(JiraOperationsTest, SearchRequestBody) {
    serve_issues(150);
    auto r = client().search_issues_with_fields(R"(assignee = currentUser() AND text ~ "x")",
                                                {"parent", "status", "timeoriginalestimate", "parent"}, 150);
    ASSERT_TRUE(r.ok()) << r.error();
    auto bodies = search_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The first ten are sent for every issue search; the caller's extras follow in their given
    // order without repeats. Here status is already among the ten and the second parent is
    // dropped, which leaves parent and timeoriginalestimate.
    const json fields = {"summary",   "status",  "issuetype", "project", "priority", "duedate",
                         "timespent", "created", "updated",   "labels",  "parent",   "timeoriginalestimate"};
    // Comparing the whole body also shows that the first request has no nextPageToken. The maximum
    // of 150 appears as a page size of 100, and the second page brings the rest.
    EXPECT_EQ(bodies[0],
              (json{{"jql", R"(assignee = currentUser() AND text ~ "x")"}, {"fields", fields}, {"maxResults", 100}}));
    EXPECT_EQ(bodies[1]["nextPageToken"], "100");
    EXPECT_EQ(bodies[1]["fields"], fields);
    EXPECT_FALSE(bodies[0].contains("expand"));
    auto req = jira.requests_to("POST", FakeJira::kSearch)[0];
    EXPECT_EQ(req.header("Content-Type"), "application/json");
}

// An empty first page could mean that nothing matches or that the credentials weren't accepted, so
// the client asks for the current user before it reports an empty list.
TEST_F(JiraOperationsTest, AnEmptyFirstPageChecksTheCredentials) {
    struct Case {
        Reply myself;
        std::optional<std::string> error;
    };
    // Both 401 and 403 become the same advice to update the token. Any other failure, such as the
    // 503, is passed on with Jira's own message. An answered user proves that the empty list is
    // real.
    const Case cases[] = {
        {Reply::empty(401), "API token expired or invalid. Please update it in Settings."},
        {Reply::json(shapes::error({"no"}).dump(), 403), "API token expired or invalid. Please update it in Settings."},
        {Reply::json(shapes::user("a", "A").dump()), std::nullopt},
        {Reply::json(shapes::error({"Down for maintenance"}).dump(), 503),
         "Jira API error (503): Down for maintenance"},
    };
    for (const auto& c : cases) {
        jira.clear_requests();
        jira.route("POST", FakeJira::kSearch, Reply::json(shapes::search_page({}).dump()));
        jira.route("GET", FakeJira::kMyself, c.myself);
        auto r = client().search_issues_with_fields("project = P", {}, 50);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_TRUE(r->empty());
        }
        EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 1u);
        auto myself = jira.requests_to("GET", FakeJira::kMyself)[0];
        // A GET sends no content-type header, as it has no body.
        EXPECT_EQ(myself.header_names(), (std::vector<std::string>{"accept", "authorization", "host"}));
    }

    // A maximum of 0 asks for 0, then checks the credentials.
    jira.clear_requests();
    jira.route("GET", FakeJira::kMyself, Reply::json(shapes::user("a", "A").dump()));
    // Zero is a maximum of its own and is not read as no maximum, which would have asked for a
    // page of 100. The search route set in the loop still answers here with an empty page.
    auto zero = client().search_issues_with_fields("project = P", {}, 0);
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(zero->empty());
    ASSERT_EQ(search_bodies().size(), 1u);
    EXPECT_EQ(search_bodies()[0]["maxResults"], 0);
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 1u);
}

TEST_F(JiraOperationsTest, LaterPagesNeverCheckCredentialsAndRepeatsStay) {
    // The third page is empty but carries a token, so an empty page alone doesn't end the paging.
    // As it isn't the first page, it causes no credential check either.
    jira.serve_search_pages({shapes::search_page({shapes::issue("A-1", "one"), shapes::issue("A-2", "two")}, "t2"),
                             shapes::search_page({shapes::issue("A-2", "two again")}, "t3"),
                             shapes::search_page({}, "t4")});
    // Answers once the three queued pages are used up. It gives t4 again, the token that led to
    // it, and that repeat is what stops the client after the fourth request.
    jira.route("POST", FakeJira::kSearch, Reply::json(shapes::search_page({}, "t4").dump()));
    auto r = client().search_issues_with_fields("x", {}, 10);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> keys;
    for (const auto& i : *r) keys.push_back(i.issue_key);
    // A-2 arrives on two pages and is kept twice; the changelog search, by contrast, drops
    // repeats.
    EXPECT_EQ(keys, (std::vector<std::string>{"A-1", "A-2", "A-2"}));
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 0u);
    // The same token twice in a row ends the paging instead of asking for ever.
    EXPECT_EQ(search_bodies().size(), 4u);
}

TEST_F(JiraOperationsTest, SearchParseFailureIsMaskedInLogAndError) {
    // The reply is valid JSON, but timespent is a string where a number is needed, so the failure
    // comes from reading the field.
    jira.route("POST", FakeJira::kSearch,
               Reply::json(R"({"issues":[{"key":"SECRET-1","fields":{"summary":"s","timespent":"12345"}}]})"));
    auto r = client().search_issues_with_fields("x", {}, 10);
    ASSERT_FALSE(r.ok());
    // The wrong value 12345 is replaced by an ellipsis, written here as its three UTF-8 bytes. The
    // position still helps to find it: column 72 is the closing quote of that value. Neither the
    // value nor the issue key reaches the log or the error.
    const std::string masked = "invalid type: string \"\xE2\x80\xA6\", expected i64 at line 1 column 72";
    EXPECT_EQ(r.error(), "Failed to parse response: " + masked);
    EXPECT_EQ(logged, (std::vector<std::string>{"[search] parse failed: " + masked}));
}

TEST_F(JiraOperationsTest, ChangelogSearchDropsRepeatsAndStopsAtTenPages) {
    // Queues twelve pages, two more than the client should read, so that stopping after ten is the
    // client's own doing. Each page has one new key plus R-1; page 0 holds R-1 twice, so it too
    // counts one repeat. All carry the same token, which doesn't end this search, unlike the plain
    // issue search.
    for (int n = 1; n <= 12; ++n) {
        std::vector<json> issues = {shapes::issue("R-" + std::to_string(n), "s"), shapes::issue("R-1", "again")};
        jira.enqueue("POST", FakeJira::kSearch, Reply::json(shapes::search_page(issues, "next").dump()));
    }
    auto r = client().search_with_changelog("updated >= \"2024-03-01\" AND assignee = \"mia\"", {"summary", "status"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->hit_cap);
    // Twenty issues arrive on the ten pages, and ten of them are repeats of R-1.
    EXPECT_EQ(r->items.size(), 10u);  // R-1 .. R-10
    auto bodies = search_bodies();
    ASSERT_EQ(bodies.size(), 10u);
    // The fields go out just as the caller gave them, without the ten that the plain search adds,
    // and expand asks for the history along with each issue.
    EXPECT_EQ(bodies[0], (json{{"jql", "updated >= \"2024-03-01\" AND assignee = \"mia\""},
                               {"fields", {"summary", "status"}},
                               {"maxResults", 100},
                               {"expand", "changelog"}}));
    EXPECT_EQ(bodies[1]["nextPageToken"], "next");
    // Ten lines about repeats, one for each page from 0 to 9, and one about the cap.
    ASSERT_EQ(logged.size(), 11u);
    EXPECT_EQ(logged[0], "[recent-work] page 0 repeated 1 issue(s) already collected");
    EXPECT_EQ(logged[9], "[recent-work] page 9 repeated 1 issue(s) already collected");
    EXPECT_EQ(logged[10], "[recent-work] search hit the 10-page cap");
}

TEST_F(JiraOperationsTest, ChangelogSearchEndsWithoutTokenAndLogsErrorsMasked) {
    // A single page without a token is the ordinary end: no second request and no cap reported.
    jira.serve_search_pages({shapes::search_page({shapes::issue("A-1", "s")})});
    auto done = client().search_with_changelog("x", {"summary"});
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(done->hit_cap);
    EXPECT_EQ(done->items.size(), 1u);

    jira.route("POST", FakeJira::kSearch,
               Reply::json(shapes::error({R"(The value "mia@example.com" does not exist.)"}).dump(), 400));
    logged.clear();
    auto failed = client().search_with_changelog(R"(assignee = "mia@example.com" AND created >= "2024-03-01")", {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), R"(Jira API error (400): The value "mia@example.com" does not exist.)");
    // The caller gets the error in full, while the log gets a masked copy: the quoted value in
    // Jira's message becomes an ellipsis and the assignee in the JQL becomes three asterisks. The
    // date stays readable, since it names nobody.
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "[recent-work] search page 0 HTTP error: Jira API error (400): The value \"\xE2\x80\xA6\" "
                          "does not exist.",
                          R"([recent-work] JQL was: assignee = "***" AND created >= "2024-03-01")"}));
}

TEST_F(JiraOperationsTest, CommentsPageByOffsetUpToTwentyPages) {
    const std::string path = "/rest/api/3/issue/A-1/comment";
    // Builds a page of n comments, with a total if one is given. The page says startAt 0 whatever
    // was asked, so a client that trusted this field would never move on; the offsets checked
    // below must come from the number of comments received.
    auto comment_page = [](int n, std::optional<int> total) {
        json comments = json::array();
        for (int i = 0; i < n; ++i) comments.push_back({{"author", {{"accountId", "a"}}}, {"created", "t"}});
        json page = {{"comments", comments}, {"startAt", 0}, {"maxResults", 100}};
        if (total) page["total"] = *total;
        return Reply::json(page.dump());
    };
    // No total and a full page: ask again; the following empty page ends it.
    jira.enqueue("GET", path, comment_page(100, std::nullopt));
    jira.enqueue("GET", path, comment_page(0, std::nullopt));
    auto two = client().issue_comments("A-1");
    ASSERT_TRUE(two.ok()) << two.error();
    EXPECT_EQ(two->items.size(), 100u);
    EXPECT_FALSE(two->hit_cap);
    auto reqs = jira.requests_to("GET", path);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].query, "startAt=0&maxResults=100");
    // 100 comments were received, so the next page starts at 100.
    EXPECT_EQ(reqs[1].query, "startAt=100&maxResults=100");

    // A total reached ends it.
    jira.clear_requests();
    // 100 and then 50 comments make up the stated total of 150, so no third request goes out to
    // find an empty page.
    jira.enqueue("GET", path, comment_page(100, 150));
    jira.enqueue("GET", path, comment_page(50, 150));
    auto by_total = client().issue_comments("A-1");
    ASSERT_TRUE(by_total.ok());
    EXPECT_EQ(by_total->items.size(), 150u);
    EXPECT_EQ(jira.count("GET", path), 2u);

    // Twenty full pages with more to come: 2000 comments and the cap.
    jira.clear_requests();
    // The route gives the same full page to every request, so the total of 5000 is never reached.
    // The client stops at 20 pages of 100, keeps those 2000 comments and reports the cap instead
    // of an error.
    jira.route("GET", path, comment_page(100, 5000));
    logged.clear();
    auto capped = client().issue_comments("A-1");
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(capped->items.size(), 2000u);
    EXPECT_TRUE(capped->hit_cap);
    EXPECT_EQ(jira.count("GET", path), 20u);
    EXPECT_EQ(logged, (std::vector<std::string>{"[recent-work] comments for A-1 hit the 20-page cap"}));
}

TEST_F(JiraOperationsTest, ChangelogPagingEndsOnIsLastAndFailsWhole) {
    const std::string path = "/rest/api/3/issue/A-1/changelog";
    json history = {{"author", {{"accountId", "a"}}}, {"created", "t"}, {"items", json::array()}};
    // One entry of a claimed 900 has arrived, yet isLast ends the paging: the flag outweighs the
    // total.
    jira.enqueue("GET", path, Reply::json(json{{"values", {history}}, {"total", 900}, {"isLast", true}}.dump()));
    auto r = client().issue_changelog("A-1");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->items.size(), 1u);
    EXPECT_EQ(jira.count("GET", path), 1u);

    // A failing later page discards what earlier pages brought.
    jira.clear_requests();
    // A full page of 100 out of 900, without isLast, makes the client ask for a second page, which
    // then fails.
    json full = {{"values", std::vector<json>(100, history)}, {"total", 900}};
    jira.enqueue("GET", path, Reply::json(full.dump()));
    jira.enqueue("GET", path, Reply::json(shapes::error({"Issue does not exist"}).dump(), 404));
    auto failed = client().issue_changelog("A-1");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Jira API error (404): Issue does not exist");
}

// Adds, updates and deletes a worklog, once with an empty comment and a fixed estimate and once
// with a comment and an adjusted one. It then checks the three requests in the order they were
// sent, and at the end the query of the plain worklog list.
TEST_F(JiraOperationsTest, WorklogRequests) {
    const std::string path = "/rest/api/3/issue/PROJ-7/worklog";
    const std::string answer = R"({"id":"10100","updated":"2024-03-05T10:00:00.000+0100"})";
    jira.route("POST", path, Reply::json(answer, 201));
    jira.route("PUT", path + "/10100", Reply::json(answer));
    jira.route("DELETE", path + "/10100", Reply::empty(204));

    struct Case {
        std::string comment;
        bool adjust;
        json added;    // the POST of a new worklog
        json updated;  // the PUT, which must also clear a comment Jira holds
        std::string query;
    };
    // The comment becomes a document with one paragraph. Its line break stays inside the single
    // text node and is not split into two paragraphs.
    const json doc = {
        {"type", "doc"},
        {"version", 1},
        {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "line one\nline two"}}}}}}}};
    const json empty_doc = {{"type", "doc"}, {"version", 1}, {"content", json::array()}};
    const json bare = {{"timeSpentSeconds", 3600}, {"started", "2024-03-05T09:00:00.000+0100"}};
    const json with_doc = {{"timeSpentSeconds", 3600}, {"started", "2024-03-05T09:00:00.000+0100"}, {"comment", doc}};
    // Without a comment the POST leaves the field out, while the PUT sends an empty document,
    // because leaving it out would not clear a comment that is already there. Not adjusting the
    // estimate has to be said with adjustEstimate=leave; adjusting it needs no query at all.
    const Case cases[] = {
        {"",
         false,
         bare,
         {{"timeSpentSeconds", 3600}, {"started", "2024-03-05T09:00:00.000+0100"}, {"comment", empty_doc}},
         "adjustEstimate=leave"},
        {"line one\nline two", true, with_doc, with_doc, ""},
    };
    for (const auto& c : cases) {
        jira.clear_requests();
        auto added = client().add_worklog("PROJ-7", "2024-03-05T09:00:00.000+0100", 3600, c.comment, c.adjust);
        ASSERT_TRUE(added.ok()) << added.error();
        EXPECT_EQ(added->id, "10100");
        auto updated =
            client().update_worklog("PROJ-7", "10100", "2024-03-05T09:00:00.000+0100", 3600, c.comment, c.adjust);
        ASSERT_TRUE(updated.ok()) << updated.error();
        ASSERT_TRUE(client().delete_worklog("PROJ-7", "10100", c.adjust).ok());
        auto seen = jira.requests();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(json::parse(seen[0].body), c.added) << c.comment;
        EXPECT_EQ(json::parse(seen[1].body), c.updated) << c.comment;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(seen[i].query, c.query);
        // Deleting follows the same estimate rule as adding and updating, but carries it in the
        // query alone: no body and no content type.
        EXPECT_EQ(seen[2].query, c.query);
        EXPECT_EQ(seen[2].body, "");
        EXPECT_EQ(seen[2].header("Content-Type"), std::nullopt);
    }

    jira.route("GET", path, Reply::json(json{{"worklogs", json::array()}}.dump()));
    // The start time is an optional filter. With no value the whole parameter is left out, so the
    // second query is empty.
    ASSERT_TRUE(client().get_worklogs("PROJ-7", 1709600000000).ok());
    ASSERT_TRUE(client().get_worklogs("PROJ-7", std::nullopt).ok());
    auto lists = jira.requests_to("GET", path);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].query, "startedAfter=1709600000000");
    EXPECT_EQ(lists[1].query, "");
}

TEST_F(JiraOperationsTest, AllWorklogsAreReadUpToTheTotal) {
    const std::string path = "/rest/api/3/issue/PROJ-7/worklog";
    // Builds a page holding the worklogs numbered from first to first + count - 1, with the total
    // for the whole issue.
    auto page = [](int first, int count, int total) {
        json w = json::array();
        for (int i = first; i < first + count; ++i)
            w.push_back(shapes::worklog(std::to_string(i), "a", "2024-03-05T09:00:00.000+0100", 60, "u"));
        return Reply::json(json{{"startAt", first}, {"maxResults", count}, {"total", total}, {"worklogs", w}}.dump());
    };
    // Pages of 2, 2 and 1 reach the total of 5. The third request therefore starts at 4, and the
    // startedAfter filter is repeated on it so that the later pages belong to the same list.
    jira.enqueue("GET", path, page(0, 2, 5));
    jira.enqueue("GET", path, page(2, 2, 5));
    jira.enqueue("GET", path, page(4, 1, 5));
    auto all = client().get_all_worklogs("PROJ-7", 5);
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ(all->worklogs.size(), 5u);
    auto reqs = jira.requests_to("GET", path);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].query, "startedAfter=5&startAt=4");

    // Fewer than the total and nothing more coming: an error, never a short list.
    jira.clear_requests();
    jira.enqueue("GET", path, page(0, 2, 5));
    // An empty page while 2 of 5 are in hand means that no progress is possible. The call fails
    // and names both numbers, so a caller can't mistake the part for the whole.
    jira.enqueue("GET", path, page(2, 0, 5));
    auto short_list = client().get_all_worklogs("PROJ-7", std::nullopt);
    ASSERT_FALSE(short_list.ok());
    EXPECT_EQ(short_list.error(), "Incomplete worklog list for PROJ-7: got 2 of 5");
}

TEST_F(JiraOperationsTest, UsersStatusesAndTransitions) {
    jira.route("GET", FakeJira::kUserSearch,
               Reply::json(json::array({shapes::user("a1", "Ann"), shapes::user("b2", "Bob")}).dump()));
    auto users = client().search_users("an & bo", 25);
    ASSERT_TRUE(users.ok()) << users.error();
    ASSERT_EQ(users->size(), 2u);
    EXPECT_EQ((*users)[1].display_name, "Bob");
    auto u = jira.requests_to("GET", FakeJira::kUserSearch)[0];
    // The search text is percent-encoded, the space as %20 and the ampersand as %26; a bare
    // ampersand would end the query parameter after the first word.
    EXPECT_EQ(u.query, "query=an%20%26%20bo&maxResults=25");

    jira.route("GET", FakeJira::kStatus, Reply::json(R"([
        {"name":"Done","id":"3","statusCategory":{"key":"done"}},
        {"name":"DONE","id":"4","statusCategory":{"key":"done"}},
        {"name":"To Do","id":"1","statusCategory":{"key":"new"}},
        {"name":"ärger","id":"9"},
        {"name":"Backlog","id":"5","statusCategory":{"key":"new"}},
        {"id":"7"}, 42, {"name":17}])"));
    auto names = client().list_statuses();
    ASSERT_TRUE(names.ok()) << names.error();
    // Done and DONE count as one name, and the first spelling is kept. The list is sorted, so
    // Backlog moves to the front although it came late. Entries without a usable name, such as the
    // bare 42 and the name 17, are skipped without failing the call.
    EXPECT_EQ(*names, (std::vector<std::string>{"Backlog", "Done", "To Do", "ärger"}));
    jira.route("GET", FakeJira::kStatus, Reply::json(R"([
        {"name":"Done","id":"3","statusCategory":{"key":"done"}},
        {"name":"To Do","id":"1","statusCategory":{"key":"new"}},
        {"name":"Loose","id":"9"}])"));
    auto categories = client().status_categories();
    ASSERT_TRUE(categories.ok()) << categories.error();
    // The map goes from status id to category key. Status 9 has no category and is left out,
    // rather than being entered with an empty one.
    EXPECT_EQ(*categories, (std::map<std::string, std::string>{{"1", "new"}, {"3", "done"}}));

    const std::string tpath = "/rest/api/3/issue/A-1/transitions";
    // The transition leads to the status named in its to object, and the last member of the
    // expected value is true because the resolution field is marked as required.
    jira.route("GET", tpath, Reply::json(R"({"transitions":[{"id":"31","name":"Finish","to":{"name":"Done"},
        "fields":{"resolution":{"required":true}}}]})"));
    jira.route("POST", tpath, Reply::empty(204));
    auto transitions = client().get_transitions("A-1");
    ASSERT_TRUE(transitions.ok()) << transitions.error();
    EXPECT_EQ(*transitions, (std::vector<JiraTransition>{{"31", "Finish", "Done", true}}));
    // The fields of a transition are asked for explicitly with this query; the required flag is
    // worked out from them.
    EXPECT_EQ(jira.requests_to("GET", tpath)[0].query, "expand=transitions.fields");
    ASSERT_TRUE(client().do_transition("A-1", "31").ok());
    auto applied = jira.requests_to("POST", tpath)[0];
    EXPECT_EQ(json::parse(applied.body), (json{{"transition", {{"id", "31"}}}}));
    EXPECT_EQ(applied.header("Content-Type"), "application/json");
}

// Each row replaces the server-info reply. Good addresses come back without a trailing slash, and
// an address that can't be used is an error even though the HTTP call succeeded.
TEST_F(JiraOperationsTest, ServerInfoBaseUrl) {
    struct Case {
        Reply reply;
        std::string want;  // the address, or the error
        bool ok;
    };
    // Blanks and slashes are removed before the check for emptiness, so both three slashes and two
    // blanks with a slash count as empty. The missing field is reported at column 15, the closing
    // brace of that reply, where it is certain that no baseUrl will follow.
    const Case cases[] = {
        {Reply::json(shapes::server_info("https://acme.atlassian.net/").dump()), "https://acme.atlassian.net", true},
        {Reply::json(shapes::server_info("https://acme.atlassian.net").dump()), "https://acme.atlassian.net", true},
        {Reply::json(shapes::server_info("///").dump()), "serverInfo returned an empty baseUrl", false},
        {Reply::json(shapes::server_info("  /").dump()), "serverInfo returned an empty baseUrl", false},
        {Reply::json(shapes::server_info("javascript:alert(1)").dump()),
         "serverInfo returned a baseUrl that is not an http(s) address", false},
        {Reply::json(R"({"version":"1"})"), "Failed to parse serverInfo: missing field `baseUrl` at line 1 column 15",
         false},
        {Reply::json(shapes::error({"nope"}).dump(), 404), "Jira API error (404): nope", false},
    };
    for (const auto& c : cases) {
        jira.route("GET", FakeJira::kServerInfo, c.reply);
        auto r = client().get_server_info_base_url();
        ASSERT_EQ(r.ok(), c.ok) << c.want;
        EXPECT_EQ(r.ok() ? r.value() : r.error(), c.want);
    }
}

}  // namespace
}  // namespace zentik::jira

namespace zentik::jira {
namespace {

// A value of "." or ".." would collapse as a dot segment and address another
// resource (the issue's worklog list, the issue itself): refused before any request.
TEST_F(JiraOperationsTest, DotValuesInAPathAreRefusedBeforeAnyRequest) {
    // One client serves all the cases. The lambdas below hold it by reference, so it has to live
    // until the loop has run.
    auto c = client();
    using Call = std::function<std::string()>;
    // The calls return results of different types; this turns any of them into one text, so that
    // they fit in a single table.
    auto text = [](const auto& r) { return r.ok() ? std::string("ok") : r.error(); };
    // Both places for an outside value are covered, the issue key and the worklog id, and reading
    // calls as well as writing ones.
    const std::pair<const char*, Call> cases[] = {
        {"add_worklog ..", [&] { return text(c.add_worklog("..", "2024-03-05T09:00:00.000+0100", 60, "", true)); }},
        {"add_worklog .", [&] { return text(c.add_worklog(".", "2024-03-05T09:00:00.000+0100", 60, "", true)); }},
        {"update_worklog id ..",
         [&] { return text(c.update_worklog("ABC-1", "..", "2024-03-05T09:00:00.000+0100", 60, "", true)); }},
        {"delete_worklog id ..", [&] { return text(c.delete_worklog("ABC-1", "..", true)); }},
        {"delete_worklog key .", [&] { return text(c.delete_worklog(".", "10001", true)); }},
        {"get_worklogs ..", [&] { return text(c.get_worklogs("..", std::nullopt)); }},
        {"get_transitions ..", [&] { return text(c.get_transitions("..")); }},
        {"do_transition key ..", [&] { return text(c.do_transition("..", "31")); }},
        {"issue_comments ..", [&] { return text(c.issue_comments("..")); }},
        {"issue_changelog .", [&] { return text(c.issue_changelog(".")); }},
    };
    for (const auto& [name, call] : cases) {
        const std::string e = call();
        // A call that went through gives the text ok, which doesn't hold the phrase, so a missing
        // refusal fails here and the message names the case.
        EXPECT_NE(e.find("would change the path"), std::string::npos) << name << ": " << e;
    }
    // A cloud id of ".." in the gateway base.
    auto gateway = JiraClient::with_auth_header(std::make_shared<http::Client>(), jira.site_base(".."), "Bearer t");
    // Creating the client with such a base raises no error by itself; the refusal comes with the
    // first operation that builds an address from it.
    auto me = gateway.get_myself();
    ASSERT_FALSE(me.ok());
    EXPECT_NE(me.error().find("would change the path"), std::string::npos) << me.error();
    // Nothing has been cleared since the start of the test, so this one check covers the table and
    // the gateway client together.
    EXPECT_TRUE(jira.requests().empty());
}

}  // namespace
}  // namespace zentik::jira
