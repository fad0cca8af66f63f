#pragma once
// Reading the worklog lists of many issues at once: at most a few requests in
// flight, each issue's list read whole (page by page up to Jira's total), the
// answers gathered in the order they complete. One failure never stops the others.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "jira/client.hpp"

namespace zentik::commands {

inline constexpr std::size_t kWorklogRequestsInFlight = 5;

struct IssueWorklogs {
    std::string issue_key;
    Result<jira::JiraWorklogListResponse> worklogs;
};

std::vector<IssueWorklogs> fetch_issue_worklogs(const jira::JiraClient& client, const std::vector<std::string>& keys,
                                                std::optional<std::int64_t> started_after_ms,
                                                std::size_t in_flight = kWorklogRequestsInFlight);

}  // namespace zentik::commands
