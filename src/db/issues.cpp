/*
 * Writes one cached issue per call and reads a workspace's issues back in key order. The write
 * runs on the caller's connection, so it can join a transaction already open there, while the read
 * takes the pool.
 */
#include "db/issues.hpp"

#include "db/bind.hpp"
#include "db/columns.hpp"

namespace zentik::db::issues {

namespace {

// ?11 matters only on conflict: with 3600 cached and 7200 passed, flag 0 keeps 3600 and flag 1
// stores 7200, but a new row takes 7200 either way. The other columns have no such guard, so an
// absent optional overwrites a cached value with NULL.
constexpr std::string_view kUpsert =
    "INSERT INTO issues (issue_key, summary, project_key, status, issue_type, parent_key, parent_summary, priority, "
    "due_date, original_estimate_seconds, updated_at, labels, workspace_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, datetime('now'), ?12, ?13) ON CONFLICT(issue_key) DO UPDATE SET summary = ?2, project_key = ?3, "
    "status = ?4, issue_type = ?5, parent_key = ?6, parent_summary = ?7, priority = ?8, due_date = ?9, "
    "original_estimate_seconds = CASE WHEN ?11 THEN ?10 ELSE original_estimate_seconds END, labels = ?12, "
    "workspace_id = ?13, updated_at = datetime('now')";

// MAX over no rows is NULL, so an issue without recent worklogs is still listed. A worklog whose
// started_date is NULL fails the comparison and does not count.
constexpr std::string_view kForMatching =
    "SELECT i.issue_key, i.summary, i.project_key, i.parent_summary, i.labels, i.status, "
    "(SELECT MAX(w.started_at) FROM worklogs w WHERE w.issue_key = i.issue_key AND w.started_date >= ?2) "
    "AS last_worked_at FROM issues i WHERE i.workspace_id = ?1 ORDER BY i.issue_key";

}  // namespace

Status upsert(Connection& conn, const CachedIssue& issue, bool overwrite_estimate) {
    // The values bind by position, so their order must follow ?1 to ?13, with the flag eleventh,
    // between estimate and labels.
    return done(conn.execute(
        kUpsert, {issue.issue_key, issue.summary, issue.project_key, nullable(issue.status), nullable(issue.issue_type),
                  nullable(issue.parent_key), nullable(issue.parent_summary), nullable(issue.priority),
                  nullable(issue.due_date), nullable(issue.original_estimate_seconds),
                  std::int64_t{overwrite_estimate ? 1 : 0}, issue.labels_json, nullable(issue.workspace_id)}));
}

Result<std::vector<MatchRow>> for_matching(Pool& pool, const std::string& workspace, const std::string& look_back_day) {
    std::vector<MatchRow> out;
    // A column that cannot be read fails the whole call, so no partial list is returned.
    ZK_TRY(pool.for_each(kForMatching, {workspace, look_back_day}, [&out](const Row& row) -> Status {
        MatchRow i;
        ZK_TRY_ASSIGN(i.issue_key, column_text(row, "issue_key"));
        ZK_TRY_ASSIGN(i.summary, column_text(row, "summary"));
        ZK_TRY_ASSIGN(i.project_key, column_text(row, "project_key"));
        ZK_TRY_ASSIGN(i.parent_summary, column_opt_text(row, "parent_summary"));
        ZK_TRY_ASSIGN(i.labels_json, column_opt_text(row, "labels"));
        ZK_TRY_ASSIGN(i.status, column_opt_text(row, "status"));
        ZK_TRY_ASSIGN(i.last_worked_at, column_opt_text(row, "last_worked_at"));
        out.push_back(std::move(i));
        return ok_status();
    }));
    return out;
}

}  // namespace zentik::db::issues
