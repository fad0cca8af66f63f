/*
 * Feeds literal JSON answers to the Jira parsers and checks either the records that come out or
 * the exact error. The parsers return a result that holds a value or an error text, so a test
 * asserts ok() first and then reads one side. For search issues and transitions a second step,
 * to_issue or to_transition, flattens the nested record, and the flat form is also dumped back to
 * JSON to pin its keys. The tests share no state. Much of what they pin is the difference between
 * a key that is absent, one that is null and one of the wrong type, which varies from field to
 * field.
 */
#include <gtest/gtest.h>

#include <functional>

#include "jira/records.hpp"
#include "jira/user_records.hpp"

namespace zentik::jira {
namespace {

// One search page around the given fields of one issue.
std::string page_with_fields(const std::string& fields) {
    // The text before the fields is 33 characters long, so a column in an expected error is 33
    // plus the position inside the argument. The argument is pasted in as it is and has to be a
    // complete JSON value.
    return R"({"issues":[{"key":"A-1","fields":)" + fields + "}]}";
}

// The expected texts include line and column, so changing a literal, even by one space, moves the
// number that has to match.
TEST(SearchRecords, ReadFailuresFailTheWholePageWithThePlace) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A missing field is reported at the closing brace of the object that lacks it: in the first
    // case the status object ends at position 34 of the fields, and 33 + 34 = 67. A wrong scalar
    // is reported at its last character, so 1.5 ends at 33 + 30 = 63. A wrong map or list is
    // reported just before its opening bracket, hence column 10 for the brace that stands at 11.
    // The integer 9223372036854775808 is one more than an i64 can hold.
    const Case cases[] = {
        {page_with_fields(R"({"summary":"s","status":{"id":"1"}})"), "missing field `name` at line 1 column 67"},
        {page_with_fields(R"({"summary":"s","timespent":1.5})"),
         "invalid type: floating point `1.5`, expected i64 at line 1 column 63"},
        {page_with_fields(R"({"summary":"s","timespent":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 79"},
        {R"({"issues":[{"key":"A-1","key":"A-2","fields":{"summary":"s"}}]})",
         "duplicate field `key` at line 1 column 29"},
        {page_with_fields(R"({"summary":"s","status":"Done"})"),
         "invalid type: string \"Done\", expected struct JiraStatus at line 1 column 63"},
        {page_with_fields(R"({"summary":"s","labels":[1]})"),
         "invalid type: integer `1`, expected a string at line 1 column 59"},
        {page_with_fields(R"({"summary":"s","parent":{"fields":{}}})"), "missing field `key` at line 1 column 70"},
        {R"({"issues":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
        {R"({"nextPageToken":"t"})", "missing field `issues` at line 1 column 21"},
        // One bad issue among good ones fails the whole page.
        {R"({"issues":[{"key":"A-1","fields":{"summary":"ok"}},{"key":"A-2","fields":{}}]})",
         "missing field `summary` at line 1 column 75"},
    };
    for (const auto& c : cases) {
        auto r = parse_search_response(c.text);
        // ASSERT ends the test here if the parse succeeded, so error() is not read from a result
        // that holds a value.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    // For text that is not JSON at all, the check asks for a place in the message and leaves the
    // wording of the syntax error open.
    auto not_json = parse_search_response("<html>");
    ASSERT_FALSE(not_json.ok());
    EXPECT_NE(not_json.error().find("at line 1 column"), std::string::npos) << not_json.error();
}

// Two issues mark the extremes: one with the optional keys filled in plus unknown ones at several
// depths, and one with optional keys null or left out. Both have to parse, since unknown keys are
// skipped and null counts as absent for status, labels and timespent.
TEST(SearchRecords, OptionalKeysNullsAndUnknownKeys) {
    auto r = parse_search_response(R"({
        "expand": "names", "startAt": 0, "isLast": false, "nextPageToken": "tok-2",
        "issues": [
          {"id": "10001", "key": "PROJ-1", "extra": {"deep": [1, {"x": null}]},
           "fields": {"summary": "Full", "status": {"name": "In Progress", "id": "3",
                         "statusCategory": {"key": "indeterminate", "colorName": "yellow"}},
                      "issuetype": {"name": "Task", "subtask": false}, "project": {"key": "PROJ", "id": "1"},
                      "timeoriginalestimate": 7200, "timespent": 3600,
                      "parent": {"key": "PROJ-0", "fields": {"summary": "Epic"}},
                      "priority": {"name": "High"}, "duedate": "2024-03-05", "labels": ["a", "b"],
                      "created": "2024-03-01T10:00:00.000+0100", "updated": "2024-03-02T10:00:00.000+0100",
                      "customfield_10010": {"anything": true}}},
          {"key": "PROJ-2", "fields": {"summary": "Bare", "status": null, "labels": null, "timespent": null,
                                       "parent": {"key": "PROJ-0"}}}
        ]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->next_page_token, "tok-2");
    // The size has to be settled before issues[0] and issues[1] are indexed below.
    ASSERT_EQ(r->issues.size(), 2u);

    // to_issue pulls nested values up into one flat record: status.name becomes the status,
    // project.key the project key, and parent.fields.summary the parent summary.
    JiraIssue full = to_issue(r->issues[0]);
    // The initializer is positional, so it depends on the member order of JiraIssue. The estimate
    // of 7200 is sixth and the time spent of 3600 eleventh; both are second counts, and swapping
    // them would still compile.
    EXPECT_EQ(full, (JiraIssue{"PROJ-1",
                               "Full",
                               "PROJ",
                               "In Progress",
                               "Task",
                               7200,
                               "PROJ-0",
                               "Epic",
                               "High",
                               "2024-03-05",
                               3600,
                               "2024-03-01T10:00:00.000+0100",
                               "2024-03-02T10:00:00.000+0100",
                               {"a", "b"}}));
    // The status category is read into the nested record but has no place in the flat issue, so it
    // is checked on the parsed response instead.
    ASSERT_TRUE(r->issues[0].fields.status->status_category);
    EXPECT_EQ(r->issues[0].fields.status->status_category->key, "indeterminate");

    JiraIssue bare = to_issue(r->issues[1]);
    // A missing project gives an empty string, whereas a missing status or time gives nullopt.
    // Callers have to test the two in different ways.
    EXPECT_EQ(bare.project_key, "");
    EXPECT_EQ(bare.status, std::nullopt);
    EXPECT_EQ(bare.time_spent_seconds, std::nullopt);
    EXPECT_EQ(bare.parent_key, "PROJ-0");
    // This parent has a key but no fields object, so the key survives and just the summary is
    // empty.
    EXPECT_EQ(bare.parent_summary, std::nullopt);
    EXPECT_TRUE(bare.labels.empty());
}

// Comparing the dumped text rather than parsed values makes the key order part of the check, along
// with the rule that empty values are still written.
TEST(SearchRecords, TheFlatIssueAlwaysWritesFourteenKeysInOrder) {
    // The empty braces leave the optionals without a value and the labels as an empty list. In the
    // output the former become null, while labels become [] and the project key stays "".
    JiraIssue bare{"A-1", "S", "", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(json::Json(bare).dump(),
              R"({"issue_key":"A-1","summary":"S","project_key":"","status":null,"issue_type":null,)"
              R"("original_estimate_seconds":null,"parent_key":null,"parent_summary":null,"priority":null,)"
              R"("due_date":null,"time_spent_seconds":null,"created":null,"updated":null,"labels":[]})");
    JiraIssue full{"A-2", "T", "A", "Done", "Bug", 60, "A-0", "P", "Low", "2024-01-02", 30, "c", "u", {"x"}};
    EXPECT_EQ(json::Json(full).dump(),
              R"({"issue_key":"A-2","summary":"T","project_key":"A","status":"Done","issue_type":"Bug",)"
              R"("original_estimate_seconds":60,"parent_key":"A-0","parent_summary":"P","priority":"Low",)"
              R"("due_date":"2024-01-02","time_spent_seconds":30,"created":"c","updated":"u","labels":["x"]})");
}

// Covers the search variant that also reads comments and change histories. The second issue has an
// empty object for both, which has to read as empty lists and not as an error.
TEST(ActivityRecords, HistoriesCommentsAndTheirRules) {
    auto r = parse_search_response_with_activity(R"({"issues":[
        {"key":"A-1","fields":{"summary":"s","creator":{"accountId":"c1"},
           "comment":{"total":7,"comments":[{"author":{"accountId":"u1","displayName":"U"},"created":"t1",
                                             "body":{"type":"doc","content":[]}},
                                            {"author":{"accountId":"u2"},"created":"t2","body":null,
                                             "updateAuthor":{"accountId":"u3"},"updated":"t3"},
                                            {"author":{"accountId":"u4"},"created":"t4","body":"plain"}]}},
         "changelog":{"total":30,"histories":[{"author":{"accountId":"h1"},"created":"t5",
              "items":[{"field":"status","from":"1","to":"3","fromString":"To Do","toString":"In Progress"}]},
              {"author":{"accountId":"h2"},"created":"t6"}]}},
        {"key":"A-2","fields":{"summary":"t","comment":{}},"changelog":{}}]})");
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& a = r->issues[0];
    EXPECT_EQ(a.fields.creator->account_id, "c1");
    ASSERT_EQ(a.fields.comment->comments.size(), 3u);
    // The total is taken from the answer and not counted: it says 7 while three comments are
    // present, and 30 for two histories. A total above the list size tells a caller that entries
    // are left to fetch.
    EXPECT_EQ(a.fields.comment->total, 7u);
    EXPECT_EQ(a.fields.comment->comments[0].author->display_name, "U");
    EXPECT_TRUE(a.fields.comment->comments[0].body.has_value());
    // A null body reads as no body. An object or a plain string is kept as the JSON value it was,
    // as the first and third comments show.
    EXPECT_FALSE(a.fields.comment->comments[1].body.has_value());
    EXPECT_EQ(a.fields.comment->comments[1].update_author->account_id, "u3");
    EXPECT_EQ(a.fields.comment->comments[2].body, json::Json("plain"));
    ASSERT_EQ(a.changelog->histories.size(), 2u);
    EXPECT_EQ(a.changelog->total, 30u);
    // The value comes from the key toString, the readable name, and not from the key to, which
    // holds the id "3".
    EXPECT_EQ(a.changelog->histories[0].items[0].to_string, "In Progress");
    // The second history has no items key, which is allowed and gives an empty list. An explicit
    // null is refused, as the failures below show.
    EXPECT_TRUE(a.changelog->histories[1].items.empty());
    EXPECT_TRUE(r->issues[1].fields.comment->comments.empty());
    EXPECT_TRUE(r->issues[1].changelog->histories.empty());

    // An author that is present has to carry an accountId; an empty object is not treated like a
    // missing author. Histories and items may be left out, but null is a type error for them.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"issues":[{"key":"A","fields":{"summary":"s"},"changelog":{"histories":[{"author":{},"created":"t"}]}}]})",
         "missing field `accountId`"},
        {R"({"issues":[{"key":"A","fields":{"summary":"s"},"changelog":{"histories":[{"author":{"accountId":"a"},"created":"t","items":null}]}}]})",
         "invalid type: null, expected a sequence"},
        {R"({"issues":[{"key":"A","fields":{"summary":"s"},"changelog":{"histories":null}}]})",
         "invalid type: null, expected a sequence"},
    };
    for (const auto& [text, prefix] : failures) {
        auto f = parse_search_response_with_activity(text);
        ASSERT_FALSE(f.ok()) << text;
        // rfind with start position 0 can match just at the beginning, so this is a starts-with
        // check. It leaves the line and column after the prefix open.
        EXPECT_EQ(f.error().rfind(prefix, 0), 0u) << f.error();
    }
}

// Anonymous and automation entries carry no author (absent or null): they are
// read without one, and the entries around them are read as usual.
TEST(ActivityRecords, EntriesWithoutAnAuthorAreReadWithoutOne) {
    struct Case {
        const char* name;
        // Each case wraps its own parser and brings the outcome to one common type, so the loop at
        // the end can treat four different record types alike.
        std::function<Result<std::vector<std::optional<std::string>>>()> authors;  // account ids in order
    };
    // The generic parameter lets one lambda read histories and comments from either source. An
    // entry without an author yields nullopt instead of being dropped, so positions in the list
    // are kept.
    auto ids = [](const auto& entries) {
        std::vector<std::optional<std::string>> out;
        for (const auto& e : entries) out.push_back(e.author ? std::optional(e.author->account_id) : std::nullopt);
        return out;
    };
    using Authors = Result<std::vector<std::optional<std::string>>>;
    // The inputs share this order: an author, the key absent, the key null, another author. The
    // last one shows that reading goes on properly after the gaps.
    const std::vector<std::optional<std::string>> expected = {"a", std::nullopt, std::nullopt, "b"};
    const Case cases[] = {
        {"search changelog",
         [&]() -> Authors {
             auto r = parse_search_response_with_activity(
                 R"({"issues":[{"key":"A","fields":{"summary":"s"},"changelog":{"histories":[)"
                 R"({"author":{"accountId":"a"},"created":"t1","items":[{"field":"status"}]},)"
                 R"({"created":"t2","items":[{"field":"status"}]},{"author":null,"created":"t3"},)"
                 R"({"author":{"accountId":"b"},"created":"t4"}]}}]})");
             // The error is moved out of the result and converts to the common result type, so the
             // failing text reaches the assertion message in the loop.
             if (!r.ok()) return std::move(r).take_error();
             return ids(r->issues[0].changelog->histories);
         }},
        {"search comments",
         [&]() -> Authors {
             // The second comment has an updateAuthor but no author. It still has to give nullopt,
             // so the person who edited a comment does not stand in for the one who wrote it.
             auto r = parse_search_response_with_activity(
                 R"({"issues":[{"key":"A","fields":{"summary":"s","comment":{"comments":[)"
                 R"({"author":{"accountId":"a"},"created":"t1"},{"created":"t2","updateAuthor":{"accountId":"u"}},)"
                 R"({"author":null,"created":"t3"},{"author":{"accountId":"b"},"created":"t4"}]}}}]})");
             if (!r.ok()) return std::move(r).take_error();
             return ids(r->issues[0].fields.comment->comments);
         }},
        {"changelog page",
         [&]() -> Authors {
             auto r = parse_changelog_page(R"({"values":[{"author":{"accountId":"a"},"created":"t1"},)"
                                           R"({"created":"t2"},{"author":null,"created":"t3"},)"
                                           R"({"author":{"accountId":"b"},"created":"t4"}],"isLast":true})");
             if (!r.ok()) return std::move(r).take_error();
             return ids(r->values);
         }},
        {"comment page",
         [&]() -> Authors {
             auto r = parse_comment_page(R"({"comments":[{"author":{"accountId":"a"},"created":"t1"},)"
                                         R"({"created":"t2"},{"author":null,"created":"t3"},)"
                                         R"({"author":{"accountId":"b"},"created":"t4"}]})");
             if (!r.ok()) return std::move(r).take_error();
             return ids(r->comments);
         }},
    };
    for (const auto& c : cases) {
        auto authors = c.authors();
        ASSERT_TRUE(authors.ok()) << c.name << ": " << authors.error();
        EXPECT_EQ(*authors, expected) << c.name;
    }
}

// These pages are more lenient than a search answer: a missing list is read as empty here, while a
// search answer without issues is an error.
TEST(PageRecords, CommentAndChangelogPagesAndServerInfo) {
    auto comments =
        parse_comment_page(R"({"startAt":0,"maxResults":100,"comments":[{"author":{"accountId":"a"},"created":"t"}]})");
    ASSERT_TRUE(comments.ok()) << comments.error();
    EXPECT_EQ(comments->comments.size(), 1u);
    // The total stays unset when the answer leaves it out, even though the page holds one comment.
    // It is not filled in from the list size.
    EXPECT_EQ(comments->total, std::nullopt);
    auto empty = parse_comment_page("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->comments.empty());

    auto changes = parse_changelog_page(R"({"values":[],"total":5})");
    ASSERT_TRUE(changes.ok());
    // Without isLast a page counts as not the last, even when its values are empty. A paging loop
    // that trusts this flag alone would therefore ask again.
    EXPECT_FALSE(changes->is_last);
    EXPECT_EQ(changes->total, 5u);
    EXPECT_TRUE(parse_changelog_page(R"({"isLast":true})")->is_last);

    // The wrong opening bracket is the first character, and the place reported is the one before
    // it, hence column 0.
    EXPECT_EQ(parse_changelog_page("[]").error(), "invalid type: sequence, expected struct Page at line 1 column 0");
    // The trailing slash is kept as sent, so code that appends a path has to deal with it.
    EXPECT_EQ(parse_server_info_base_url(R"({"baseUrl":"https://a.b/","version":"1"})").value(), "https://a.b/");
    EXPECT_EQ(parse_server_info_base_url(R"({"version":"1"})").error(), "missing field `baseUrl` at line 1 column 15");
}

// The same kind of JSON object is read under two rules: a user needs a displayName, while a
// worklog author gets by with just the accountId.
TEST(UserRecords, DisplayNameIsRequiredForUsersButNotForAuthors) {
    auto user = parse_user(R"({"accountId":"a"})");
    ASSERT_FALSE(user.ok());
    EXPECT_EQ(user.error(), "missing field `displayName` at line 1 column 17");
    // One incomplete user fails the whole list; the good entry before it is not returned.
    auto users = parse_user_list(R"([{"accountId":"a","displayName":"A"},{"accountId":"b"}])");
    ASSERT_FALSE(users.ok());
    EXPECT_EQ(users.error().rfind("missing field `displayName`", 0), 0u);

    auto worklogs = parse_worklog_list(
        R"({"worklogs":[{"id":"1","author":{"accountId":"a"},"started":"s","timeSpentSeconds":60,"updated":"u"}]})");
    ASSERT_TRUE(worklogs.ok()) << worklogs.error();
    EXPECT_EQ(worklogs->worklogs[0].author.display_name, std::nullopt);
}

// Input keys outside the five, such as self and active, are dropped on writing, and missing values
// are written as null so that the set of keys stays fixed.
TEST(UserRecords, WrittenWithFiveCamelCaseKeysAlways) {
    auto full = parse_user(R"({"self":"x","accountId":"5b10","accountType":"atlassian","emailAddress":"m@x.io",
        "avatarUrls":{"48x48":"https://a/48","24x24":"https://a/24"},"displayName":"Mia","active":true})");
    ASSERT_TRUE(full.ok()) << full.error();
    // The avatar keys come out sorted as text: 24x24 is written first although 48x48 came first in
    // the input.
    EXPECT_EQ(json::Json(*full).dump(),
              R"({"accountId":"5b10","displayName":"Mia","emailAddress":"m@x.io",)"
              R"("avatarUrls":{"24x24":"https://a/24","48x48":"https://a/48"},"accountType":"atlassian"})");
    // A null emailAddress and an absent avatarUrls or accountType end up the same, each written as
    // null.
    auto bare = parse_user(R"({"accountId":"b","displayName":"B","emailAddress":null})");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(json::Json(*bare).dump(),
              R"({"accountId":"b","displayName":"B","emailAddress":null,"avatarUrls":null,"accountType":null})");
    // Optional does not mean lenient: avatarUrls may be missing, but once present its values have
    // to be strings, and a single number fails the user.
    auto bad_avatar = parse_user(R"({"accountId":"b","displayName":"B","avatarUrls":{"48x48":5}})");
    ASSERT_FALSE(bad_avatar.ok());
    EXPECT_EQ(bad_avatar.error(), "invalid type: integer `5`, expected a string at line 1 column 58");
}

// Worklogs are stricter than comments: the author is required, and the time has to be a whole JSON
// number.
TEST(WorklogRecords, EntriesAndTheirFailures) {
    auto ok = parse_worklog_list(R"({"startAt":0,"maxResults":5000,"total":2,"worklogs":[
        {"id":"1","author":{"accountId":"a"},"started":"2024-03-05T09:00:00.000+0100","timeSpentSeconds":60,
         "updated":"u","comment":{"type":"doc"}},
        {"id":"2","author":{"accountId":"a"},"started":"s","timeSpentSeconds":120,"updated":"u","comment":null}]})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    ASSERT_EQ(ok->worklogs.size(), 2u);
    EXPECT_EQ(ok->total, 2u);
    EXPECT_TRUE(ok->worklogs[0].comment.has_value());
    // A null comment reads as no comment, the same rule as for the body of an issue comment.
    EXPECT_FALSE(ok->worklogs[1].comment.has_value());
    EXPECT_EQ(ok->worklogs[1].time_spent_seconds, 120);
    // Paging members of another type are skipped like any unknown key.
    EXPECT_TRUE(parse_worklog_list(R"({"total":"many","worklogs":[]})").ok());

    // Nothing is converted to fit: neither 1.5 nor the string "60" is accepted as seconds. An
    // answer without the worklogs key fails too, unlike a comment page without its list.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"worklogs":[{"id":"1","started":"s","timeSpentSeconds":60,"updated":"u"}]})", "missing field `author`"},
        {R"({"worklogs":[{"id":"1","author":{"accountId":"a"},"started":"s","timeSpentSeconds":1.5,"updated":"u"}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"worklogs":[{"id":"1","author":{"accountId":"a"},"started":"s","timeSpentSeconds":"60","updated":"u"}]})",
         "invalid type: string \"60\", expected i64"},
        {R"({"total":0})", "missing field `worklogs`"},
    };
    for (const auto& [text, prefix] : failures) {
        auto f = parse_worklog_list(text);
        ASSERT_FALSE(f.ok()) << text;
        EXPECT_EQ(f.error().rfind(prefix, 0), 0u) << f.error();
    }
    // The answer to adding a worklog is read for id and updated alone, and both are required.
    auto added = parse_worklog_response(R"({"id":"10100","updated":"2024-03-05T10:00:00.000+0100","self":"x"})");
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added->id, "10100");
    EXPECT_EQ(parse_worklog_response(R"({"id":"1"})").error().rfind("missing field `updated`", 0), 0u);
}

// The flag is true when at least one entry under fields has required set to true. The three
// transitions cover fields absent, fields empty, and one required field next to an optional one.
TEST(TransitionRecords, RequiredFieldsDecideTheFlag) {
    auto r = parse_transitions(R"({"expand":"transitions","transitions":[
        {"id":"11","name":"Start","to":{"name":"In Progress","id":"3"},"hasScreen":false},
        {"id":"21","name":"Review","to":{"name":"Review"},"fields":{}},
        {"id":"31","name":"Done","to":{"name":"Done"},
         "fields":{"resolution":{"required":true,"name":"Resolution"},"comment":{"required":false}}}]})");
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<JiraTransition> out;
    // Each transition is moved into the conversion, so the parsed list must not be read again
    // after this loop.
    for (auto& t : r->transitions) out.push_back(to_transition(std::move(t)));
    EXPECT_EQ(out, (std::vector<JiraTransition>{{"11", "Start", "In Progress", false},
                                                {"21", "Review", "Review", false},
                                                {"31", "Done", "Done", true}}));
    // The target status is reduced to its name, written as to_status_name; its id is not carried
    // over.
    EXPECT_EQ(json::Json(out[2]).dump(),
              R"({"id":"31","name":"Done","to_status_name":"Done","has_required_fields":true})");
    EXPECT_TRUE(parse_transitions(R"({"transitions":[]})")->transitions.empty());

    // Leaving fields out is fine, but null is refused, and so is a field entry that does not say
    // whether it is required. The flag is thus never worked out from a guess.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"transitions":[{"id":"1","name":"n","to":{"name":"x"},"fields":{"f":{}}}]})", "missing field `required`"},
        {R"({"transitions":[{"id":"1","name":"n","to":{"name":"x"},"fields":null}]})",
         "invalid type: null, expected a map"},
        {R"({"transitions":[{"id":"1","name":"n","to":{}}]})", "missing field `name`"},
        {R"({"transitions":[{"id":"1","name":"n"}]})", "missing field `to`"},
        {R"({})", "missing field `transitions`"},
    };
    for (const auto& [text, prefix] : failures) {
        auto f = parse_transitions(text);
        ASSERT_FALSE(f.ok()) << text;
        EXPECT_EQ(f.error().rfind(prefix, 0), 0u) << f.error();
    }
}

// A status needs a name, while id and category may be missing. One entry without a name fails the
// whole list, in contrast to the category reader tested next.
TEST(StatusRecords, ListOfStatuses) {
    auto r = parse_status_list(R"([{"name":"To Do","id":"1","statusCategory":{"key":"new"}},{"name":"Odd"}])");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[1].id, std::nullopt);
    EXPECT_EQ(parse_status_list(R"([{"id":"1"}])").error().rfind("missing field `name`", 0), 0u);
}

// parse_status_categories maps status ids to category keys and skips an entry it cannot use, where
// the other list readers here would fail.
TEST(StatusRecords, ACategoryThatCannotBeReadLeavesOutOnlyItsStatus) {
    // Two well-described statuses around one odd one.
    const std::string before = R"([{"name":"To Do","id":"1","statusCategory":{"key":"new"}},)";
    // The comma at the end of the first part and the one at the start of this part surround the
    // odd entry, so each case has to supply exactly one JSON value.
    const std::string after = R"(,{"name":"Done","id":"3","statusCategory":{"key":"done","colorName":"green"}}])";
    // The result when the odd entry is left out: status id to category key, with the names and
    // colours dropped.
    const std::map<std::string, std::string> both = {{"1", "new"}, {"3", "done"}};
    // An entry needs a string id and a category object with a string key. The numeric id 7 is
    // skipped even though its category is fine, while the entry without a name is kept, because
    // the name plays no part in the map.
    const struct {
        const char* name;
        std::string odd;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"category without its key", R"({"name":"Triage","id":"7","statusCategory":{}})", both},
        {"category key null", R"({"name":"Triage","id":"7","statusCategory":{"key":null}})", both},
        {"category key a number", R"({"name":"Triage","id":"7","statusCategory":{"key":2}})", both},
        {"category a text", R"({"name":"Triage","id":"7","statusCategory":"new"})", both},
        {"no category at all", R"({"name":"Triage","id":"7"})", both},
        {"id a number", R"({"name":"Triage","id":7,"statusCategory":{"key":"new"}})", both},
        {"not an object", "42", both},
        {"no name is no matter",
         R"({"id":"7","statusCategory":{"key":"indeterminate"}})",
         {{"1", "new"}, {"3", "done"}, {"7", "indeterminate"}}},
    };
    for (const auto& c : cases) {
        auto r = parse_status_categories(before + c.odd + after);
        // The parse has to succeed even for the entry 42, which is not an object; the result is
        // dereferenced right after this.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.name;
    }
    // An answer that is not a list still fails as a whole.
    EXPECT_EQ(parse_status_categories(R"({"values":[]})").error().rfind("invalid type: map, expected a sequence", 0),
              0u);
}

}  // namespace
}  // namespace zentik::jira
