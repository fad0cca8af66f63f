#pragma once
// Jira's worklog, user and transition answers, and the two records of them
// that go to the interface: the user with Jira's camelCase keys and the
// transition with snake_case keys.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "jira/records.hpp"
#include "json/value.hpp"

namespace zentik::jira {

struct JiraWorklogResponse {
    std::string id;
    std::string updated;
};

struct JiraWorklogEntry {
    std::string id;
    JiraWorklogAuthor author;
    std::string started;
    std::int64_t time_spent_seconds = 0;
    std::string updated;
    std::optional<json::Json> comment;  // an Atlassian Document Format document, unparsed
};

struct JiraWorklogListResponse {
    std::vector<JiraWorklogEntry> worklogs;
    // Jira's paging members, when it sends them.
    std::optional<std::uint64_t> start_at;
    std::optional<std::uint64_t> max_results;
    std::optional<std::uint64_t> total;
};

struct JiraUser {
    std::string account_id;
    std::string display_name;
    std::optional<std::string> email_address;
    std::optional<std::map<std::string, std::string>> avatar_urls;
    std::optional<std::string> account_type;

    bool operator==(const JiraUser&) const = default;
};

struct JiraTransitionField {
    bool required = false;
};

struct JiraTransitionRaw {
    std::string id;
    std::string name;
    std::string to_name;  // `name` of `to`
    std::map<std::string, JiraTransitionField> fields;
};

struct JiraTransitionsResponse {
    std::vector<JiraTransitionRaw> transitions;
};

struct JiraTransition {
    std::string id;
    std::string name;
    std::string to_status_name;
    bool has_required_fields = false;

    bool operator==(const JiraTransition&) const = default;
};

Result<JiraWorklogResponse> parse_worklog_response(std::string_view text);
Result<JiraWorklogListResponse> parse_worklog_list(std::string_view text);
Result<JiraUser> parse_user(std::string_view text);
Result<std::vector<JiraUser>> parse_user_list(std::string_view text);
Result<JiraTransitionsResponse> parse_transitions(std::string_view text);

JiraTransition to_transition(JiraTransitionRaw raw);

// Five camelCase keys, always all, null where empty.
void to_json(json::Json& j, const JiraUser& user);
void to_json(json::Json& j, const JiraTransition& transition);

}  // namespace zentik::jira
