#pragma once
// Colleagues' worklogs read from Jira: those of a set of accounts (team
// statistics), of one account, or of a list of issues, within local dates.
// Jira only: nothing is written and nothing is kept between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "jira/records.hpp"
#include "json/value.hpp"

namespace zentik::commands {

struct ExternalWorklog {
    std::string id;
    std::string issue_key;
    std::optional<std::string> issue_summary;
    std::string started_at;
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string author_name;
    std::string author_account_id;
    std::optional<std::string> issue_parent_key;
    std::optional<std::string> issue_parent_summary;

    bool operator==(const ExternalWorklog&) const = default;
};
void to_json(json::Json& j, const ExternalWorklog& w);

// What an answer of colleagues' worklogs lacks, so that partial figures never
// look complete: the search stopped at its issue cap while Jira had more, and
// the issues whose worklog list could not be read (in the order they failed).
struct WorklogsIncomplete {
    bool search_capped = false;
    std::vector<std::string> failed_issue_keys;

    bool operator==(const WorklogsIncomplete&) const = default;
};
void to_json(json::Json& j, const WorklogsIncomplete& w);

// `incomplete` is written only when something is missing.
struct TeamWorklogsResult {
    std::vector<ExternalWorklog> worklogs;
    std::vector<jira::JiraIssue> issues;
    std::vector<std::string> missing_account_ids;
    std::vector<std::string> failed_issue_keys;
    std::optional<WorklogsIncomplete> incomplete;
};
void to_json(json::Json& j, const TeamWorklogsResult& r);

// The answer of the user and issue commands; `incomplete` as above.
struct ExternalWorklogsResult {
    std::vector<ExternalWorklog> worklogs;
    std::optional<WorklogsIncomplete> incomplete;
};
void to_json(json::Json& j, const ExternalWorklogsResult& r);

inline constexpr std::size_t kMaxTeamMembers = 100;

// An account id that may go into JQL: ASCII letters, digits, '-', ':' and '_' only.
Status validate_account_id(std::string_view account_id);
// PROJECT-123: letters and digits, a hyphen, digits.
bool is_issue_key(std::string_view key);
std::string build_worklog_author_jql(date::year_month_day from, date::year_month_day to,
                                     const std::vector<std::string>& account_ids);
std::vector<std::string> compute_missing_account_ids(const std::vector<std::string>& requested,
                                                     const std::vector<ExternalWorklog>& worklogs);

Result<TeamWorklogsResult> jira_fetch_team_worklogs(Context& ctx, std::vector<std::string> account_ids,
                                                    std::string date_from, std::string date_to, bool include_estimates);
Result<ExternalWorklogsResult> jira_fetch_user_worklogs(Context& ctx, std::string account_id, std::string author_name,
                                                        std::string date_from, std::string date_to);
Result<ExternalWorklogsResult> jira_fetch_issue_worklogs(Context& ctx, std::vector<std::string> issue_keys,
                                                         std::string date_from, std::string date_to);

}  // namespace zentik::commands
