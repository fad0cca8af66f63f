// The recent-work feed against a fake Jira: the search it sends, the touches
// it reads from histories and comments, repairs of truncated lists, the
// session caches and what it writes on standard error.
#include <algorithm>

#include "commands/jira_recent.hpp"
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;
namespace shapes = jira_shapes;

// The default range is one calendar day with both ends on it, so an entry just before or after
// midnight shows whether the cut is made in local time.
constexpr const char* kDay = R"({"from":"2024-03-05","to":"2024-03-05"})";
// An account other than kMe; its entries should never become touches unless kMe edited them later.
constexpr const char* kOther = "acc-colleague";

// Each test runs against a fake Jira that already answers the status list. A test queues its
// search hits with serve(), re-routes what it wants to fail or repair, then calls fetch(). A route
// set later for the same method and path takes over, which is how single tests swap the status
// answer.
class RecentTouchesTest : public SyncTest {
protected:
    RecentTouchesTest() {
        // Status 9 is left out on purpose. Histories that move to or from it have an id but no
        // category, so that side of the transition is expected as "unknown".
        jira.route("GET", FakeJira::kStatus,
                   Reply::json(json::array({shapes::status("1", "To Do", "new"),
                                            shapes::status("3", "In Progress", "indeterminate"),
                                            shapes::status("5", "Done", "done")})
                                   .dump()));
    }

    // One search hit with its changelog and comment blocks.
    static json hit(const std::string& key, const std::string& summary, const std::vector<json>& histories,
                    const std::vector<json>& comments, std::optional<std::size_t> history_total = std::nullopt,
                    std::optional<std::size_t> comment_total = std::nullopt, json extra = json::object()) {
        // The fixed fields are written over `extra`, so a caller can add fields such as created,
        // creator or parent but cannot change the status or type from here.
        extra["status"] = {{"name", "In Progress"}, {"id", "3"}};
        extra["issuetype"] = {{"name", "Task"}};
        // Without an explicit total, the total equals the number of comments given, which marks
        // the list as complete. A larger total, such as 5 with one comment held, marks it as
        // truncated and makes the feed go for the full list.
        extra["comment"] = shapes::comment_field(comments, comment_total ? comment_total : comments.size());
        json h = shapes::issue(key, summary, extra);
        // Same rule as for comments: a total of 250 over 100 histories asks for a changelog
        // repair, while the default asks for none.
        h["changelog"] = shapes::changelog(histories, history_total ? history_total : histories.size());
        return h;
    }
    // The same page answers every search until serve() is called again, so two fetches in one test
    // read identical hits.
    void serve(const std::vector<json>& hits) {
        jira.route("POST", FakeJira::kSearch, Reply::json(shapes::search_page(hits).dump()));
    }
    // Arguments go id, name, id, name. Categories are looked up by id and labels are built from
    // the names, so swapping the two would break both.
    static json status_change(const std::string& from, const std::string& from_name, const std::string& to,
                              const std::string& to_name) {
        return shapes::change("status", from, from_name, to, to_name);
    }
    json fetch(const char* args = kDay) { return ok("jira_fetch_recent_touches", args); }
};

// The `partial` block of an answer from which nothing was left out. Tests compare the whole
// object, so a flag raised by accident fails them even when the touches are right.
const json kClear = {{"searchCapped", false},
                     {"incompleteIssueKeys", json::array()},
                     {"repairCapped", false},
                     {"statusCategoriesUnavailable", false},
                     {"droppedTimestamps", 0}};

// Covers how one entry becomes one touch or none. The rows differ in author, time, changed field
// and missing names; ABC-3 has activity by the colleague alone and so must vanish from both
// touches and issues.
TEST_F(RecentTouchesTest, TouchesOfOneLocalDayFromHistoriesCommentsAndCreation) {
    // Longer than the 40 characters a field value may take in a label, so the expected label holds
    // 40 of them and an ellipsis.
    const std::string sixty(60, 'x');
    // History 20 changes assignee and status together and gives a single status touch. Comment 201
    // counts at its edit time, 15:00, because kMe made the edit; 202 was edited by its own author
    // and gives nothing. In ABC-1, history 12 holds just logged time and is skipped, and history
    // 10 falls on the evening before. Comment 102, at 00:30+0100 on the 6th, is still 23:30 UTC on
    // the 5th, so a day cut in UTC would wrongly let it in.
    serve({
        hit("ABC-2", "Release notes",
            {shapes::history(
                 "20", kMe, "2024-03-05T16:00:00.000+0100",
                 {shapes::change("assignee", "a1", "Ann", "a2", "Bo"), status_change("3", "In Progress", "5", "Done")}),
             shapes::history("21", kOther, "2024-03-05T16:05:00.000+0100",
                             {status_change("5", "Done", "3", "In Progress")})},
            {shapes::comment("200", kOther, "2024-03-05T09:30:00.000+0100", "Theirs"),
             shapes::comment("201", kOther, "2024-03-05T09:40:00.000+0100", "Theirs, edited by me",
                             "2024-03-05T15:00:00.000+0100", std::string(kMe)),
             shapes::comment("202", kOther, "2024-03-05T09:50:00.000+0100", "Theirs, edited by them",
                             "2024-03-05T15:10:00.000+0100", std::string(kOther))},
            std::nullopt, std::nullopt,
            {{"created", "2024-03-05T08:00:00.000+0100"},
             {"creator", {{"accountId", kMe}}},
             {"parent", {{"key", "ABC-9"}, {"fields", {{"summary", "Epic"}}}}}}),
        hit("ABC-1", "Login page",
            {shapes::history("10", kMe, "2024-03-04T23:30:00.000+0100",
                             {status_change("1", "To Do", "3", "In Progress")}),
             shapes::history("11", kMe, "2024-03-05T10:15:30.000+0100",
                             {status_change("1", "To Do", "3", "In Progress")}),
             shapes::history("12", kMe, "2024-03-05T10:20:00.000+0100",
                             {shapes::change("timespent", "60", "60", "120", "120"),
                              shapes::change("WorklogId", std::nullopt, std::nullopt, "77", "77")}),
             shapes::history("13", kMe, "2024-03-05T09:00:00Z",
                             {shapes::change("summary", std::nullopt, "Old", std::nullopt, sixty)}),
             shapes::history("14", kMe, "2024-03-05T13:00:00.000+0100",
                             {shapes::change("labels", std::nullopt, "ui", std::nullopt, std::nullopt)}),
             shapes::history("15", kMe, "2024-03-05T13:01:00.000+0100",
                             {shapes::change("status", "3", std::nullopt, "9", "Review")}),
             shapes::history("16", kMe, "2024-03-05T13:02:00.000+0100", {status_change("9", "Review", "5", "")})},
            {shapes::comment("100", kMe, "2024-03-05T11:30:00.000+0100", "  Looks good  "),
             shapes::comment("101", kMe, "2024-03-05T11:31:00.000+0100", " \t "),
             shapes::comment("102", kMe, "2024-03-06T00:30:00.000+0100", "Next day")}),
        hit("ABC-3", "Untouched",
            {shapes::history("30", kOther, "2024-03-05T10:00:00.000+0100",
                             {status_change("1", "To Do", "3", "In Progress")})},
            {}),
    });

    const json answer = fetch();

    // The search: one request, exactly this body.
    auto searches = jira.requests_to("POST", FakeJira::kSearch);
    ASSERT_EQ(searches.size(), 1u);
    // The body is compared as text, so key order counts. The query asks for the 4th to the 6th
    // although the 5th was requested: one day of margin on each side. The exact cut is made
    // afterwards on each timestamp, which is why history 10 and comment 102 can be in the hits and
    // still not in the answer.
    EXPECT_EQ(searches[0].body,
              R"({"jql":"issueKey IN updatedBy(\"acc-me\", \"2024-03-04\", \"2024-03-06\") ORDER BY updated DESC",)"
              R"("fields":["summary","status","issuetype","parent","comment","created","creator"],)"
              R"("expand":"changelog","maxResults":100})");
    EXPECT_EQ(searches[0].header("Content-Type"), "application/json");
    EXPECT_EQ(searches[0].header("Accept"), "application/json");

    // Builds the expected transition. A missing id becomes JSON null, while a category is a word
    // in every case, "unknown" included.
    auto status = [](std::optional<std::string> from, std::optional<std::string> to, const char* fc, const char* tc) {
        return json{{"fromStatusId", from ? json(*from) : json(nullptr)},
                    {"toStatusId", to ? json(*to) : json(nullptr)},
                    {"fromCategory", fc},
                    {"toCategory", tc}};
    };
    // Touches that are not status changes keep the key `transition` with a null value rather than
    // dropping it.
    auto touch = [](const char* ts, const char* key, const char* kind, const std::string& label,
                    json transition = nullptr) {
        return json{
            {"timestamp", ts}, {"issue_key", key}, {"kind", kind}, {"label", label}, {"transition", transition}};
    };
    // Touches of all issues are merged and run from oldest to newest; 09:00:00Z is 10:00+0100 and
    // so comes before 10:15:30+0100. Timestamps keep the text Jira sent, offset included. The
    // labels show the fallbacks: a missing old name leaves "Review" alone, an empty new name gives
    // "Status changed", a field emptied gives "labels cleared", and a comment of blanks gives a
    // bare "Commented".
    const json expected_touches = {
        touch("2024-03-05T08:00:00.000+0100", "ABC-2", "created", "Issue created"),
        touch("2024-03-05T09:00:00Z", "ABC-1", "field",
              "summary \xE2\x86\x92 " + std::string(40, 'x') + "\xE2\x80\xA6"),
        touch("2024-03-05T10:15:30.000+0100", "ABC-1", "status", "To Do \xE2\x86\x92 In Progress",
              status("1", "3", "todo", "in_progress")),
        touch("2024-03-05T11:30:00.000+0100", "ABC-1", "comment", "Commented: \xC2\xABLooks good\xC2\xBB"),
        touch("2024-03-05T11:31:00.000+0100", "ABC-1", "comment", "Commented"),
        touch("2024-03-05T13:00:00.000+0100", "ABC-1", "field", "labels cleared"),
        touch("2024-03-05T13:01:00.000+0100", "ABC-1", "status", "Review", status("3", "9", "in_progress", "unknown")),
        touch("2024-03-05T13:02:00.000+0100", "ABC-1", "status", "Status changed", status("9", "5", "unknown", "done")),
        touch("2024-03-05T15:00:00.000+0100", "ABC-2", "comment", "Commented: \xC2\xABTheirs, edited by me\xC2\xBB"),
        touch("2024-03-05T16:00:00.000+0100", "ABC-2", "status", "In Progress \xE2\x86\x92 Done",
              status("3", "5", "in_progress", "done")),
    };
    EXPECT_EQ(answer["touches"], expected_touches);
    // An issue without a parent carries null for both parent fields, and an issue appears once
    // however many touches it has.
    EXPECT_EQ(answer["issues"], json::parse(R"([
        {"issue_key":"ABC-2","summary":"Release notes","status":"In Progress","issue_type":"Task","parent_key":"ABC-9","parent_summary":"Epic"},
        {"issue_key":"ABC-1","summary":"Login page","status":"In Progress","issue_type":"Task","parent_key":null,"parent_summary":null}])"));
    EXPECT_EQ(answer["partial"], kClear);
    // Key order of the answer as the interface reads it.
    auto r = core.call("jira_fetch_recent_touches", kDay);
    ASSERT_TRUE(r.ok());
    // Comparing json objects ignores key order, so the order is checked on the dumped text. rfind
    // with position 0 matches at the very start or not at all, which makes it a prefix test.
    EXPECT_EQ(
        r.value().dump().rfind(
            R"({"touches":[{"timestamp":"2024-03-05T08:00:00.000+0100","issue_key":"ABC-2","kind":"created","label":"Issue created","transition":null})",
            0),
        0u);
    // The two closing braces at the end of the pattern also pin `partial` as the last key of the
    // answer.
    EXPECT_NE(
        r.value().dump().find(
            R"("partial":{"searchCapped":false,"incompleteIssueKeys":[],"repairCapped":false,"statusCategoriesUnavailable":false,"droppedTimestamps":0}})"),
        std::string::npos);
}

// The account id and the status list are held for the session, but search results are not: two
// fetches make two searches and one request for each of the others. connect() must empty both
// caches, since another connection may mean another user or site.
TEST_F(RecentTouchesTest, AccountIdAndStatusesAreAskedOncePerConnection) {
    serve({hit(
        "ABC-1", "s",
        {shapes::history("1", kMe, "2024-03-05T10:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")})},
        {})});
    fetch();
    fetch();
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 1u);
    EXPECT_EQ(jira.count("GET", FakeJira::kStatus), 1u);
    EXPECT_EQ(jira.count("POST", FakeJira::kSearch), 2u);

    // A new connection asks again.
    connect();
    fetch();
    EXPECT_EQ(jira.count("GET", FakeJira::kMyself), 2u);
    EXPECT_EQ(jira.count("GET", FakeJira::kStatus), 2u);
}

// Losing the status list costs the categories, not the touches. The flag in `partial` tells the
// reader why they are unknown.
TEST_F(RecentTouchesTest, StatusesRefusedLeaveEveryCategoryUnknownAndAreAskedAgain) {
    jira.route("GET", FakeJira::kStatus, Reply::json(shapes::error({"Forbidden"}).dump(), 403));
    serve({hit(
        "ABC-1", "s",
        {shapes::history("1", kMe, "2024-03-05T10:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")})},
        {})});
    ::testing::internal::CaptureStderr();
    const json answer = fetch();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer["touches"][0]["transition"]["fromCategory"], "unknown");
    EXPECT_EQ(answer["touches"][0]["transition"]["toCategory"], "unknown");
    EXPECT_EQ(answer["partial"]["statusCategoriesUnavailable"], true);
    EXPECT_NE(err.find("[recent-work] status categories unavailable: Jira API error (403): Forbidden\n"),
              std::string::npos);
    // The partial state is logged in full as one line, so the field names and their order in this
    // text are part of what the test holds fixed.
    EXPECT_NE(err.find("[recent-work] result is partial: RecentTouchesPartial { search_capped: false, "
                       "incomplete_issue_keys: [], repair_capped: false, status_categories_unavailable: true, "
                       "dropped_timestamps: 0 }\n"),
              std::string::npos);
    // A refusal must not be cached. The second fetch asks again, which brings the count to 2, and
    // the cache stays empty rather than holding an empty map that would pass for a loaded list.
    fetch();
    EXPECT_EQ(jira.count("GET", FakeJira::kStatus), 2u);
    EXPECT_FALSE(core.state().status_category_cache.get().has_value());
}

// One malformed status is skipped by itself. The list as a whole was read, so no partial flag is
// raised although transitions to status 9 have an unknown category.
TEST_F(RecentTouchesTest, AStatusWithoutACategoryLeavesTheOthersKnown) {
    json odd = shapes::status("9", "Triage", "new");
    odd["statusCategory"] = json::object();  // a category without its key
    jira.route("GET", FakeJira::kStatus,
               Reply::json(json::array({shapes::status("1", "To Do", "new"), odd,
                                        shapes::status("3", "In Progress", "indeterminate")})
                               .dump()));
    serve({hit(
        "ABC-1", "s",
        {shapes::history("1", kMe, "2024-03-05T10:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")}),
         shapes::history("2", kMe, "2024-03-05T11:00:00.000+0100", {status_change("3", "In Progress", "9", "Triage")})},
        {})});
    const json answer = fetch();
    ASSERT_EQ(answer["touches"].size(), 2u);
    std::vector<std::pair<std::string, std::string>> categories;
    for (const auto& t : answer["touches"])
        categories.emplace_back(t["transition"]["fromCategory"], t["transition"]["toCategory"]);
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories,
              (std::vector<std::pair<std::string, std::string>>{{"in_progress", "unknown"}, {"todo", "in_progress"}}));
    EXPECT_EQ(answer["partial"], kClear);
    // The cache keeps Jira's own category keys, such as "indeterminate"; translation to
    // "in_progress" happens when a touch is built. Status 9 has no entry at all.
    EXPECT_EQ(core.state().status_category_cache.get(),
              (std::map<std::string, std::string>{{"1", "new"}, {"3", "indeterminate"}}));
}

// Anonymous and automation entries come without an author (absent or null):
// each is nobody's touch, and the user's entries around it still count, in the
// search hit and in a repaired list alike.
TEST_F(RecentTouchesTest, EntriesWithoutAnAuthorAreSkippedAndTheRestRead) {
    // Without an author; a comment's updateAuthor, when it was the author too, goes as well.
    auto anonymous = [](json entry, bool null_author) {
        // Taken as a copy, because the loop erases or nulls `author` first and still needs the id
        // to decide about `updateAuthor`.
        const json author = entry["author"]["accountId"];
        for (const char* key : {"author", "updateAuthor"}) {
            // Histories have no updateAuthor, and indexing a missing key on a mutable json would
            // insert it, so contains() has to be asked first. An updateAuthor that differs from
            // the author is kept.
            if (!entry.contains(key) || entry[key]["accountId"] != author) continue;
            if (null_author)
                entry[key] = nullptr;
            else
                entry.erase(key);
        }
        return entry;
    };
    const json mine_status =
        shapes::history("1", kMe, "2024-03-05T10:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")});
    const json automation =
        shapes::history("2", kMe, "2024-03-05T10:30:00.000+0100", {status_change("3", "In Progress", "5", "Done")});
    // An anonymous comment the user edited later is the user's touch at the edit.
    const json edited_by_me = shapes::comment("101", kOther, "2024-03-05T09:00:00.000+0100", "Anon, edited",
                                              "2024-03-05T12:00:00.000+0100", std::string(kMe));
    // History 3 is out of range and by the colleague, history 4 loses its author, so history 5 is
    // the one entry that can give a touch.
    std::vector<json> repaired = {
        shapes::history("3", kOther, "2024-03-01T12:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")}),
        anonymous(shapes::history("4", kMe, "2024-03-05T13:00:00.000+0100",
                                  {status_change("1", "To Do", "3", "In Progress")}),
                  false),
        shapes::history("5", kMe, "2024-03-05T14:00:00.000+0100", {status_change("3", "In Progress", "5", "Done")})};
    jira.serve_issue_histories("ABC-2", repaired);
    // ABC-1 holds each anonymous form next to real entries of kMe. ABC-2 brings one history of
    // three, so its 14:00 touch can come from the repaired list alone.
    serve({hit("ABC-1", "s", {mine_status, anonymous(automation, false), anonymous(automation, true)},
               {anonymous(shapes::comment("100", kMe, "2024-03-05T11:00:00.000+0100", "Anon"), false),
                anonymous(shapes::comment("102", kMe, "2024-03-05T11:30:00.000+0100", "Anon"), true),
                anonymous(edited_by_me, false), shapes::comment("103", kMe, "2024-03-05T15:00:00.000+0100", "Mine")}),
           hit("ABC-2", "t", {repaired[0]}, {}, repaired.size())});

    const json answer = fetch();
    std::vector<std::pair<std::string, std::string>> touches;
    for (const auto& t : answer["touches"]) touches.emplace_back(t["timestamp"], t["issue_key"]);
    EXPECT_EQ(touches, (std::vector<std::pair<std::string, std::string>>{
                           {"2024-03-05T10:00:00.000+0100", "ABC-1"},
                           {"2024-03-05T12:00:00.000+0100", "ABC-1"},
                           {"2024-03-05T14:00:00.000+0100", "ABC-2"},
                           {"2024-03-05T15:00:00.000+0100", "ABC-1"},
                       }));
    EXPECT_EQ(answer["partial"], kClear);
    EXPECT_EQ(jira.count("GET", FakeJira::changelog_path("ABC-2")), 1u);
}

// The search gives the first 100 of 250 histories. The user's single entry has index 220, on the
// page starting at 200, so the touch is found only if the third page is read.
TEST_F(RecentTouchesTest, TruncatedChangelogIsReadInFullOverThreePages) {
    std::vector<json> all;
    for (int i = 0; i < 250; ++i) {
        const bool mine = i == 220;
        all.push_back(shapes::history(std::to_string(i), mine ? kMe : kOther,
                                      mine ? "2024-03-05T12:00:00.000+0100" : "2024-03-01T12:00:00.000+0100",
                                      {status_change("1", "To Do", "3", "In Progress")}));
    }
    jira.serve_issue_histories("ABC-1", all);
    serve({hit("ABC-1", "s", std::vector<json>(all.begin(), all.begin() + 100), {}, 250)});

    const json answer = fetch();
    auto pages = jira.requests_to("GET", FakeJira::changelog_path("ABC-1"));
    ASSERT_EQ(pages.size(), 3u);
    // The repair starts again at 0 instead of continuing after the 100 entries already held, so
    // the list it builds is complete by itself.
    EXPECT_EQ(pages[0].query, "startAt=0&maxResults=100");
    EXPECT_EQ(pages[1].query, "startAt=100&maxResults=100");
    EXPECT_EQ(pages[2].query, "startAt=200&maxResults=100");
    ASSERT_EQ(answer["touches"].size(), 1u);
    EXPECT_EQ(answer["touches"][0]["timestamp"], "2024-03-05T12:00:00.000+0100");
    EXPECT_EQ(answer["partial"], kClear);
    // The comment list was complete in the search hit, so it is not requested: each list is
    // repaired on its own need.
    EXPECT_EQ(jira.count("GET", FakeJira::comment_path("ABC-1")), 0u);
}

// The two repairs of an issue succeed or fail separately. Here the changelog brings in the 12:00
// status change, while the comments fall back to the one the search returned, and a failed repair
// does not fail the whole fetch.
TEST_F(RecentTouchesTest, FailedCommentRepairKeepsSearchCommentsAndListsTheIssueOnce) {
    // Both lists truncated: the changelog repairs, the comments answer 404.
    std::vector<json> histories = {
        shapes::history("1", kOther, "2024-03-01T12:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")}),
        shapes::history("2", kMe, "2024-03-05T12:00:00.000+0100", {status_change("3", "In Progress", "5", "Done")})};
    jira.serve_issue_histories("ABC-1", histories);
    jira.route(
        "GET", FakeJira::comment_path("ABC-1"),
        Reply::json(shapes::error({"Issue does not exist or you do not have permission to see it."}).dump(), 404));
    // ABC-1 has one of 2 histories and one of 5 comments; ABC-2 is complete and must come through
    // unaffected.
    serve(
        {hit("ABC-1", "s", {histories[0]}, {shapes::comment("100", kMe, "2024-03-05T11:00:00.000+0100", "Held")}, 2, 5),
         hit("ABC-2", "t",
             {shapes::history("3", kMe, "2024-03-05T09:00:00.000+0100",
                              {status_change("1", "To Do", "3", "In Progress")})},
             {})});

    ::testing::internal::CaptureStderr();
    const json answer = fetch();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer["partial"]["incompleteIssueKeys"], json({"ABC-1"}));
    EXPECT_EQ(answer["partial"]["repairCapped"], false);
    std::vector<std::string> stamps;
    for (const auto& t : answer["touches"])
        stamps.push_back(t["issue_key"].get<std::string>() + " " + t["kind"].get<std::string>());
    // Ordered by time across the issues: 09:00, then the held comment at 11:00, then the repaired
    // history at 12:00.
    EXPECT_EQ(stamps, (std::vector<std::string>{"ABC-2 status", "ABC-1 comment", "ABC-1 status"}));
    EXPECT_NE(err.find("[recent-work] comment repair failed for ABC-1: Jira API error (404): Issue does not exist or "
                       "you do not have permission to see it.\n"),
              std::string::npos);
    EXPECT_NE(err.find("incomplete_issue_keys: [\"ABC-1\"]"), std::string::npos);
}

// The page claims a total of 5 and isLast false but holds nothing. A loop trusting those two
// values would ask for the same page forever, so an empty page has to end it. The result is
// shorter than the one entry already held, so that entry stays and the issue is listed as
// incomplete.
TEST_F(RecentTouchesTest, AnEmptyRepairPageEndsTheJobAndAShortListKeepsTheSearchEntries) {
    const json mine =
        shapes::history("2", kMe, "2024-03-05T12:00:00.000+0100", {status_change("1", "To Do", "3", "In Progress")});
    jira.route("GET", FakeJira::changelog_path("ABC-1"),
               Reply::json(R"({"startAt":0,"maxResults":100,"total":5,"isLast":false,"values":[]})"));
    serve({hit("ABC-1", "s", {mine}, {}, 5)});
    const json answer = fetch();
    EXPECT_EQ(jira.count("GET", FakeJira::changelog_path("ABC-1")), 1u);
    EXPECT_EQ(answer["partial"]["incompleteIssueKeys"], json({"ABC-1"}));
    EXPECT_EQ(answer["touches"].size(), 1u);
}

// Runs on both sides of the limit: 30 issues are all repaired and no cap is reported, 31 leave the
// last one as the search gave it. The search sorts by last update, newest first, so the first 30
// hits are the newest.
TEST_F(RecentTouchesTest, MoreThanThirtyIssuesInNeedRepairTheNewestThirty) {
    for (std::size_t n : {30u, 31u}) {
        std::vector<json> hits;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string key = "R-" + std::to_string(i + 1);
            json c = shapes::comment("1", kMe, "2024-03-05T10:00:00.000+0100", "x");
            // The repaired list holds the same comment twice against one in the search hit, so the
            // touch count tells whether an issue was repaired. It also shows that equal entries
            // are not merged.
            jira.serve_issue_comments(key, {c, c});
            hits.push_back(hit(key, "s", {}, {c}, std::nullopt, 2));
        }
        serve(hits);
        // Drops the requests logged by the previous round so that the counts below belong to this
        // n; the routes set above stay in force.
        jira.clear_requests();
        const json answer = fetch();
        EXPECT_EQ(answer["partial"]["repairCapped"], n > 30) << n;
        // An issue passed over because of the cap is reported by repairCapped alone and is not
        // listed by key.
        EXPECT_EQ(answer["partial"]["incompleteIssueKeys"], json::array()) << n;
        EXPECT_EQ(jira.count("GET", FakeJira::comment_path("R-31")), 0u);
        EXPECT_EQ(jira.count("GET", FakeJira::comment_path("R-30")), 1u);
        // Two touches for each of 30 repaired issues and one for each issue beyond: 60 for n = 30,
        // 61 for n = 31.
        EXPECT_EQ(answer["touches"].size(), 2 * 30 + (n - 30)) << n;
    }
}

// Both error answers quote the account id, so it could reach the log through Jira's own words as
// well as through the query text.
TEST_F(RecentTouchesTest, NoLineOnStandardErrorHoldsTheAccountId) {
    jira.route("GET", FakeJira::kStatus,
               Reply::json(shapes::error({R"(User "acc-me" may not see statuses)"}).dump(), 403));
    jira.route(
        "POST", FakeJira::kSearch,
        Reply::json(shapes::error({R"(The value "acc-me" does not exist for the function 'updatedBy'.)"}).dump(), 400));
    ::testing::internal::CaptureStderr();
    const std::string failed = error("jira_fetch_recent_touches", kDay);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The error handed to the caller keeps Jira's message whole; the masking applies to standard
    // error.
    EXPECT_EQ(failed, R"(Jira API error (400): The value "acc-me" does not exist for the function 'updatedBy'.)");
    // Quoted text inside a Jira message is replaced by an ellipsis, whereas the id in the logged
    // query becomes three asterisks.
    EXPECT_NE(err.find("[recent-work] search page 0 HTTP error: Jira API error (400): The value \"\xE2\x80\xA6\""),
              std::string::npos);
    EXPECT_NE(err.find("[recent-work] JQL was: issueKey IN updatedBy(\"***\", \"2024-03-04\", \"2024-03-06\") "
                       "ORDER BY updated DESC\n"),
              std::string::npos);
    EXPECT_EQ(err.find(kMe), std::string::npos) << err;
}

// A bad date is refused before anything is searched. An entry with an unreadable time is dropped
// and counted, and its neighbours are still read.
TEST_F(RecentTouchesTest, BadDatesUnreadableStampsAndAnEmptyAnswer) {
    EXPECT_EQ(error("jira_fetch_recent_touches", R"({"from":"2024-13-01","to":"2024-03-05"})")
                  .rfind("Invalid date '2024-13-01': ", 0),
              0u);
    EXPECT_EQ(jira.count("POST", FakeJira::kSearch), 0u);

    serve({hit(
        "ABC-1", "s",
        {shapes::history("1", kMe, "yesterday-ish", {status_change("1", "To Do", "3", "In Progress")}),
         shapes::history("2", kMe, "2024-03-05T10:15:30.000+0100", {status_change("1", "To Do", "3", "In Progress")})},
        {})});
    ::testing::internal::CaptureStderr();
    json answer = fetch();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer["touches"].size(), 1u);
    EXPECT_EQ(answer["partial"]["droppedTimestamps"], 1);
    // The dropped stamp is logged as received, followed by a line with the total.
    EXPECT_NE(err.find("[recent-work] unparseable timestamp dropped: yesterday-ish\n"), std::string::npos);
    EXPECT_NE(err.find("[recent-work] 1 touch(es) dropped for unparseable timestamps\n"), std::string::npos);

    // `from` after `to`: the search still runs, nothing passes.
    answer = fetch(R"({"from":"2024-03-06","to":"2024-03-05"})");
    // Empty results are arrays rather than null, and `partial` is present even then.
    EXPECT_EQ(answer["touches"], json::array());
    EXPECT_EQ(answer["issues"], json::array());
    EXPECT_TRUE(answer.contains("partial"));
}

TEST(RecentTouchText, TruncateChars) {
    // The ellipsis comes on top of the limit: 41 letters at limit 40 give 40 and the mark, while
    // exactly 40 stay untouched. "abc   def" at 5 is cut to "abc" and two blanks, and the blanks
    // go before the mark is added.
    const struct {
        std::string text;
        std::size_t limit;
        std::string want;
    } rows[] = {
        {std::string(40, 'a'), 40, std::string(40, 'a')},
        {std::string(41, 'a'), 40, std::string(40, 'a') + "\xE2\x80\xA6"},
        {"abc   def", 5, "abc\xE2\x80\xA6"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},  // counted in characters, not bytes
        {"\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"", 3, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(commands::truncate_chars(r.text, r.limit), r.want) << r.text;
}

TEST(RecentTouchText, StatusCategories) {
    // Matching is case-sensitive, so "IN-PROGRESS" is unknown while "in-progress" is known. A
    // missing key is allowed and also gives "unknown".
    const std::pair<std::optional<std::string>, std::string> rows[] = {
        {std::nullopt, "unknown"},
        {"new", "todo"},
        {"to-do", "todo"},
        {"indeterminate", "in_progress"},
        {"in-progress", "in_progress"},
        {"in-flight", "in_progress"},
        {"done", "done"},
        {"completed", "done"},
        {"undefined", "unknown"},
        {"IN-PROGRESS", "unknown"},
    };
    for (const auto& [key, want] : rows) EXPECT_EQ(commands::map_status_category(key), want) << key.value_or("none");
    ::testing::internal::CaptureStderr();
    // The loop above has already logged this key once, so capturing starts after it; the equality
    // check then proves that one call writes exactly one line.
    commands::map_status_category(std::string("IN-PROGRESS"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[recent-work] unrecognised status category key: IN-PROGRESS\n");
}

}  // namespace
}  // namespace zentik::testing
