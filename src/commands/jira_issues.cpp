/*
 * Runs a JQL search over the current Jira connection, copies the issues found into the local cache
 * and hands the same list back. The cache write is a side effect: if it fails, the error is logged
 * with quoted values masked and the caller still gets the issues.
 */
#include "commands/jira_issues.hpp"

#include "commands/jira.hpp"
#include "commands/jira_access.hpp"
#include "db/issues.hpp"
#include "jira/text.hpp"
#include "json/value.hpp"

namespace zentik::commands {

Status cache_issues(db::Pool& pool, const std::vector<jira::JiraIssue>& issues,
                    const std::optional<std::string>& workspace_id, bool overwrite_estimate) {
    // An empty search result counts as success and opens no write transaction.
    if (issues.empty()) return ok_status();
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    for (const auto& issue : issues) {
        const db::issues::CachedIssue cached{
            issue.issue_key,
            issue.summary,
            issue.project_key,
            issue.status,
            issue.issue_type,
            issue.parent_key,
            issue.parent_summary,
            issue.priority,
            issue.due_date,
            issue.original_estimate_seconds,
            json::Json(issue.labels).dump(-1, ' ', false, json::Json::error_handler_t::replace),
            workspace_id};
        auto written = db::issues::upsert(tx.conn(), cached, overwrite_estimate);
        // Leaving before the commit drops the issues this loop has already written; the key in
        // front of the error tells which one stopped it.
        if (!written.ok()) return prefixed(issue.issue_key + ": ", std::move(written).take_error());
    }
    return tx.commit();
}

Result<std::vector<jira::JiraIssue>> jira_search_issues(Context& ctx, std::string jql,
                                                        std::optional<std::uint32_t> max_results) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    // The original estimate is requested here, so the cache call below passes true and lets the
    // fresh value replace a stored one.
    ZK_TRY_ASSIGN(auto issues, client.search_issues_with_fields(jql, {"parent", "timeoriginalestimate"}, max_results));
    if (auto cached = cache_issues(*st.pool, issues, workspace_id_for_state(st), true); !cached.ok())
        st.log("Failed to cache issues: " + jira::mask_quoted_values(cached.error()));
    return issues;
}

}  // namespace zentik::commands
