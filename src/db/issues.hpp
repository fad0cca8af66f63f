#pragma once
// The issues table: the local cache of Jira issues that searches and imports
// fill, so that worklogs and meetings show an issue's summary, parent and
// status without asking Jira. Each function is one statement.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::issues {

// What the cache keeps of an issue.
struct CachedIssue {
    std::string issue_key;
    std::string summary;
    std::string project_key;
    std::optional<std::string> status;
    std::optional<std::string> issue_type;
    std::optional<std::string> parent_key;
    std::optional<std::string> parent_summary;
    std::optional<std::string> priority;
    std::optional<std::string> due_date;
    std::optional<std::int64_t> original_estimate_seconds;
    std::string labels_json;  // a JSON list of texts
    std::optional<std::string> workspace_id;
};

// Adds the issue or refreshes the cached one; a cached original estimate is
// replaced only when `overwrite_estimate` is set.
Status upsert(Connection& conn, const CachedIssue& issue, bool overwrite_estimate);

// A cached issue as the meeting matcher reads it.
struct MatchRow {
    std::string issue_key;
    std::string summary;
    std::string project_key;
    std::optional<std::string> parent_summary;
    std::optional<std::string> labels_json;
    std::optional<std::string> status;
    // The latest start of a worklog on the issue filed on or after the look-back
    // day, in any workspace (worklogs carry none).
    std::optional<std::string> last_worked_at;
};

// The workspace's cached issues by key.
Result<std::vector<MatchRow>> for_matching(Pool& pool, const std::string& workspace, const std::string& look_back_day);

}  // namespace zentik::db::issues
