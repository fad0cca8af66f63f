#pragma once
// Jira's issue, search and activity answers as plain records, read from
// Jira's JSON under one set of rules (exact keys, unknown keys skipped, a
// missing required key or a repeated key fails the whole answer, optional
// keys absent or null mean none), and the flat issue handed to the interface.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::jira {

struct JiraStatusCategoryRef {
    std::string key;
};

struct JiraStatus {
    std::string name;
    std::optional<std::string> id;
    std::optional<JiraStatusCategoryRef> status_category;
};

struct JiraIssueType {
    std::string name;
};

struct JiraPriority {
    std::string name;
};

struct JiraProject {
    std::string key;
};

struct JiraParentFields {
    std::optional<std::string> summary;
};

struct JiraParent {
    std::string key;
    std::optional<JiraParentFields> fields;
};

struct JiraIssueFields {
    std::string summary;
    std::optional<JiraStatus> status;
    std::optional<JiraIssueType> issuetype;
    std::optional<JiraProject> project;
    std::optional<std::int64_t> timeoriginalestimate;
    std::optional<std::int64_t> timespent;
    std::optional<JiraParent> parent;
    std::optional<JiraPriority> priority;
    std::optional<std::string> duedate;
    std::optional<std::vector<std::string>> labels;
    std::optional<std::string> created;
    std::optional<std::string> updated;
};

struct JiraIssueRaw {
    std::string key;
    JiraIssueFields fields;
};

struct JiraSearchResponse {
    std::vector<JiraIssueRaw> issues;
    std::optional<std::string> next_page_token;
};

// The flat issue of the interface: fourteen snake_case keys, always all present.
struct JiraIssue {
    std::string issue_key;
    std::string summary;
    std::string project_key;
    std::optional<std::string> status;
    std::optional<std::string> issue_type;
    std::optional<std::int64_t> original_estimate_seconds;
    std::optional<std::string> parent_key;
    std::optional<std::string> parent_summary;
    std::optional<std::string> priority;
    std::optional<std::string> due_date;
    std::optional<std::int64_t> time_spent_seconds;
    std::optional<std::string> created;
    std::optional<std::string> updated;
    std::vector<std::string> labels;

    bool operator==(const JiraIssue&) const = default;
};

// A person as Jira names authors, editors and creators.
struct JiraWorklogAuthor {
    std::string account_id;
    std::optional<std::string> display_name;
};

struct JiraHistoryItem {
    std::string field;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> from_string;
    std::optional<std::string> to_string;
};

// Anonymous and automation changes and comments come without an author; such
// an entry is kept (it counts for paging) but is nobody's touch.
struct JiraHistory {
    std::optional<JiraWorklogAuthor> author;
    std::string created;
    std::vector<JiraHistoryItem> items;
};

struct JiraChangelog {
    std::vector<JiraHistory> histories;
    std::optional<std::uint64_t> total;
};

struct JiraComment {
    std::optional<JiraWorklogAuthor> author;
    std::string created;
    std::optional<std::string> updated;
    std::optional<JiraWorklogAuthor> update_author;
    std::optional<json::Json> body;  // an Atlassian Document Format document, unparsed
};

struct JiraCommentList {
    std::vector<JiraComment> comments;
    std::optional<std::uint64_t> total;
};

struct JiraActivityFields {
    std::string summary;
    std::optional<JiraStatus> status;
    std::optional<JiraIssueType> issuetype;
    std::optional<JiraParent> parent;
    std::optional<JiraCommentList> comment;
    std::optional<std::string> created;
    std::optional<JiraWorklogAuthor> creator;
};

struct JiraIssueWithActivity {
    std::string key;
    JiraActivityFields fields;
    std::optional<JiraChangelog> changelog;
};

struct JiraSearchResponseWithActivity {
    std::vector<JiraIssueWithActivity> issues;
    std::optional<std::string> next_page_token;
};

// One page of an issue's comments or change history.
struct JiraCommentPage {
    std::vector<JiraComment> comments;
    std::optional<std::uint64_t> total;
};
struct JiraChangelogPage {
    std::vector<JiraHistory> values;
    bool is_last = false;
    std::optional<std::uint64_t> total;
};

// Readers of whole answers. The error is the reader's message with its place
// ("missing field `name` at line 1 column 30").
Result<JiraSearchResponse> parse_search_response(std::string_view text);
Result<JiraSearchResponseWithActivity> parse_search_response_with_activity(std::string_view text);
Result<JiraCommentPage> parse_comment_page(std::string_view text);
Result<JiraChangelogPage> parse_changelog_page(std::string_view text);
Result<std::vector<JiraStatus>> parse_status_list(std::string_view text);
// Status id to status category key, from the same answer; a status that does
// not read, or has no id or category, is left out and the others are kept.
Result<std::map<std::string, std::string>> parse_status_categories(std::string_view text);
// The `baseUrl` of Jira's serverInfo answer.
Result<std::string> parse_server_info_base_url(std::string_view text);

// Readers of one nested record, for the record readers of worklogs and users.
std::optional<std::string> read_status(const json::Value& v, JiraStatus& out);
std::optional<std::string> read_author(const json::Value& v, JiraWorklogAuthor& out);

JiraIssue to_issue(JiraIssueRaw raw);
void to_json(json::Json& j, const JiraIssue& issue);

}  // namespace zentik::jira
