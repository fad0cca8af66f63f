#pragma once
// Issue search for the interface, and the local issue cache (`issues`) that
// every search and import fills, so that worklogs and meetings can show an
// issue's summary, parent and status without asking Jira.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/pool.hpp"
#include "jira/records.hpp"

namespace zentik::commands {

// Writes every issue in one transaction: all of them or none. The original
// estimate of a cached issue is replaced only when `overwrite_estimate` is set.
Status cache_issues(db::Pool& pool, const std::vector<jira::JiraIssue>& issues,
                    const std::optional<std::string>& workspace_id, bool overwrite_estimate);

Result<std::vector<jira::JiraIssue>> jira_search_issues(Context& ctx, std::string jql,
                                                        std::optional<std::uint32_t> max_results);

}  // namespace zentik::commands
