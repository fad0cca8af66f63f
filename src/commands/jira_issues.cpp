#include "commands/jira_issues.hpp"


#include "commands/jira.hpp"
#include "commands/jira_access.hpp"
#include "jira/text.hpp"
#include "json/value.hpp"

namespace zentik::commands {

namespace {

constexpr std::string_view kUpsertIssue =
    "INSERT INTO issues (issue_key, summary, project_key, status, issue_type, parent_key, parent_summary, priority, "
    "due_date, original_estimate_seconds, updated_at, labels, workspace_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, datetime('now'), ?12, ?13) ON CONFLICT(issue_key) DO UPDATE SET summary = ?2, project_key = ?3, "
    "status = ?4, issue_type = ?5, parent_key = ?6, parent_summary = ?7, priority = ?8, due_date = ?9, "
    "original_estimate_seconds = CASE WHEN ?11 THEN ?10 ELSE original_estimate_seconds END, labels = ?12, "
    "workspace_id = ?13, updated_at = datetime('now')";

db::Value opt(const std::optional<std::string>& v) { return v ? db::Value(*v) : db::Value(nullptr); }
db::Value opt(const std::optional<std::int64_t>& v) { return v ? db::Value(*v) : db::Value(nullptr); }

}  // namespace

Status cache_issues(db::Pool& pool, const std::vector<jira::JiraIssue>& issues,
                    const std::optional<std::string>& workspace_id, bool overwrite_estimate) {
    if (issues.empty()) return ok_status();
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    for (const auto& issue : issues) {
        const std::string labels = json::Json(issue.labels).dump(-1, ' ', false, json::Json::error_handler_t::replace);
        auto written = tx.conn().execute(
            kUpsertIssue,
            {issue.issue_key, issue.summary, issue.project_key, opt(issue.status), opt(issue.issue_type),
             opt(issue.parent_key), opt(issue.parent_summary), opt(issue.priority), opt(issue.due_date),
             opt(issue.original_estimate_seconds), std::int64_t{overwrite_estimate ? 1 : 0}, labels,
             opt(workspace_id)});
        if (!written.ok()) return err(issue.issue_key + ": " + written.error());
    }
    return tx.commit();
}

Result<std::vector<jira::JiraIssue>> jira_search_issues(Context& ctx, std::string jql,
                                                        std::optional<std::uint32_t> max_results) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    ZK_TRY_ASSIGN(auto issues, client.search_issues_with_fields(jql, {"parent", "timeoriginalestimate"}, max_results));
    if (auto cached = cache_issues(*st.pool, issues, workspace_id_for_state(st), true); !cached.ok())
        st.log("Failed to cache issues: " + jira::mask_quoted_values(cached.error()));
    return issues;
}

}  // namespace zentik::commands
