// The import commands: the range, the window Jira is asked about, and the
// network half of an import (current user, search, issue cache, worklog lists).
#include "commands/jira_import.hpp"

#include <unordered_set>

#include "commands/jira.hpp"
#include "commands/jira_access.hpp"
#include "commands/jira_issues.hpp"
#include "commands/jira_session.hpp"
#include "db/worklogs.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr std::uint32_t kSearchLimit = 1000;
constexpr std::int64_t kMsPerDay = 86'400'000;

// Rows being deleted (their DELETE left, its outcome unknown) whose issue the
// search did not list, each checked by its worklog's id: a 404 means the
// delete arrived. The usual case: the row was the user's only worklog on its
// issue, which the search then no longer finds. A row whose issue was listed
// is settled by that list when its day is among the imported ones; any other
// row, like any other answer, is left to the next push, which sends the
// delete again.
Result<std::unordered_map<std::int64_t, std::string>> removing_rows_gone(const jira::JiraClient& client, db::Pool& pool,
                                                                         const std::vector<IssueWorklogs>& fetched) {
    std::unordered_set<std::string> listed;
    for (const auto& result : fetched)
        if (result.worklogs.ok()) listed.insert(result.issue_key);
    ZK_TRY_ASSIGN(auto conn, pool.acquire());
    ZK_TRY_ASSIGN(auto removing, db::worklogs::removing_rows(*conn));
    std::unordered_map<std::int64_t, std::string> gone;
    for (const auto& row : removing) {
        if (listed.count(row.issue_key)) continue;
        auto there = client.has_worklog(row.issue_key, row.jira_worklog_id);
        if (there.ok() && !*there) gone.emplace(row.id, row.jira_worklog_id);
    }
    return gone;
}

}  // namespace

void to_json(json::Json& j, const ImportSummary& s) {
    j = json::Json::object();
    j["imported"] = s.imported;
    j["updated"] = s.updated;
    j["deleted"] = s.deleted;
    j["skipped"] = s.skipped;
    j["issues_checked"] = s.issues_checked;
    j["warnings"] = s.warnings;
}

Result<std::pair<date::year_month_day, date::year_month_day>> parse_import_range(const std::string& from,
                                                                                 const std::string& to) {
    auto start = datetime::parse_date(from);
    if (!start.ok()) return prefixed("Invalid date '" + from + "': ", std::move(start).take_error());
    auto end = datetime::parse_date(to);
    if (!end.ok()) return prefixed("Invalid date '" + to + "': ", std::move(end).take_error());
    if (date::sys_days(*end) < date::sys_days(*start))
        return err("Invalid range: '" + from + "' is after '" + to + "'");
    return std::make_pair(*start, *end);
}

ImportWindow import_window(date::year_month_day from, date::year_month_day to) {
    const date::sys_days start = date::sys_days(from) - date::days(2);
    const date::sys_days end = date::sys_days(to) + date::days(2);
    return ImportWindow{datetime::saturating_mul(start.time_since_epoch().count(), kMsPerDay),
                        date::year_month_day(start), date::year_month_day(end)};
}

Result<ImportSummary> import_worklogs_between(state::AppState& st, date::year_month_day from, date::year_month_day to) {
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    ZK_TRY_ASSIGN(auto account_id, session_account_id(st, client));
    auto& pool = *st.pool;

    ZK_TRY_ASSIGN(auto cutoff, db::worklogs::import_cutoff(pool));

    const ImportWindow window = import_window(from, to);
    const std::string window_start = datetime::format_date(window.start);
    const std::string window_end = datetime::format_date(window.end);

    ImportSummary summary;
    const std::string jql = "worklogDate >= " + jira::jql_quote(window_start) +
                            " AND worklogDate <= " + jira::jql_quote(window_end) + " AND worklogAuthor = currentUser()";
    std::vector<jira::JiraIssue> issues;
    bool search_failed = false;
    auto found = client.search_issues_with_fields(jql, {"parent"}, kSearchLimit);
    if (found.ok()) {
        issues = std::move(found).value();
    } else {
        search_failed = true;
        summary.warnings.push_back("JQL search failed: " + found.error());
    }
    if (issues.size() >= kSearchLimit)
        summary.warnings.push_back("Jira returned " + std::to_string(kSearchLimit) +
                                   " or more issues for the range; deletions skipped for safety");
    const bool deletions_allowed = !search_failed && issues.size() < kSearchLimit;

    if (auto cached = cache_issues(pool, issues, workspace_id_for_state(st), false); !cached.ok())
        st.log("Failed to cache issue summaries: " + jira::mask_quoted_values(cached.error()));

    std::vector<std::string> keys;
    keys.reserve(issues.size());
    for (const auto& issue : issues) keys.push_back(issue.issue_key);
    summary.issues_checked = static_cast<std::uint32_t>(keys.size());

    ReconcileInput input;
    ZK_TRY_ASSIGN(input.local, db::worklogs::jira_stamps(pool));

    input.account_id = std::move(account_id);
    input.deletion_cutoff = std::move(cutoff);
    input.fetched = fetch_issue_worklogs(client, keys, window.started_after_ms);
    input.window_start = window_start;
    input.window_end = window_end;
    input.range_start = from;
    input.range_end = to;
    input.deletions_allowed = deletions_allowed;
    ZK_TRY_ASSIGN(input.removed_in_jira, removing_rows_gone(client, pool, input.fetched));

    ZK_TRY_ASSIGN(auto counts, reconcile_worklogs(input, pool, st.clock->zone(), summary.warnings));
    summary.imported = counts.imported;
    summary.updated = counts.updated;
    summary.deleted = counts.deleted;
    summary.skipped = counts.skipped;
    return summary;
}

Result<ImportSummary> jira_import_worklogs(Context& ctx, std::string date) {
    ZK_TRY_ASSIGN(auto range, parse_import_range(date, date));
    return import_worklogs_between(*ctx.state, range.first, range.second);
}

Result<ImportSummary> jira_import_worklogs_range(Context& ctx, std::string date_from, std::string date_to) {
    ZK_TRY_ASSIGN(auto range, parse_import_range(date_from, date_to));
    return import_worklogs_between(*ctx.state, range.first, range.second);
}

}  // namespace zentik::commands
