#include "commands/calendar_match.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "commands/worklog_records.hpp"
#include "datetime/datetime.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// Worklogs of every workspace count: worklogs carry none.
constexpr const char* kMatchIssues =
    "SELECT i.issue_key, i.summary, i.project_key, i.parent_summary, i.labels, i.status, "
    "(SELECT MAX(w.started_at) FROM worklogs w WHERE w.issue_key = i.issue_key AND w.started_date >= ?2) "
    "AS last_worked_at FROM issues i WHERE i.workspace_id = ?1 ORDER BY i.issue_key";

constexpr int kLookBackDays = 60;

}  // namespace

void to_json(json::Json& j, const MatchIssue& i) {
    j = json::Json::object();
    j["issue_key"] = i.issue_key;
    j["summary"] = i.summary;
    j["parent_summary"] = json::or_null(i.parent_summary);
    j["labels"] = i.labels;
    j["status"] = json::or_null(i.status);
    j["last_worked_at"] = json::or_null(i.last_worked_at);
}

void to_json(json::Json& j, const MatchContext& c) {
    j = json::Json::object();
    j["issues"] = c.issues;
    j["rules"] = c.rules;
    j["project_keys"] = c.project_keys;
    j["default_issue_key"] = json::or_null(c.default_issue_key);
}

std::vector<std::string> labels_from_column(const std::optional<std::string>& column) {
    if (!column) return {};
    auto parsed = json::parse(*column);
    if (!parsed.ok()) return {};
    auto list = json::read_string_list(*parsed);
    if (!list.ok()) return {};
    return std::move(list).value();
}

Result<MatchContext> match_context_impl(db::Pool& pool, const datetime::Clock& clock, const std::string& workspace) {
    MatchContext out;
    if (workspace.empty()) return out;

    date::sys_days today{datetime::local_date(clock.now(), clock.zone())};
    const std::string look_back = datetime::format_date(date::year_month_day{today - date::days{kLookBackDays}});

    ZK_TRY(pool.for_each(kMatchIssues, {workspace, look_back}, [&out](const db::Row& row) -> Status {
        MatchIssue i;
        ZK_TRY_ASSIGN(i.issue_key, column_text(row, "issue_key"));
        ZK_TRY_ASSIGN(i.summary, column_text(row, "summary"));
        ZK_TRY_ASSIGN(auto project_key, column_text(row, "project_key"));
        ZK_TRY_ASSIGN(i.parent_summary, column_opt_text(row, "parent_summary"));
        ZK_TRY_ASSIGN(auto labels, column_opt_text(row, "labels"));
        ZK_TRY_ASSIGN(i.status, column_opt_text(row, "status"));
        ZK_TRY_ASSIGN(i.last_worked_at, column_opt_text(row, "last_worked_at"));
        i.labels = labels_from_column(labels);
        out.project_keys.push_back(std::move(project_key));
        out.issues.push_back(std::move(i));
        return ok_status();
    }));
    std::sort(out.project_keys.begin(), out.project_keys.end());
    out.project_keys.erase(std::unique(out.project_keys.begin(), out.project_keys.end()), out.project_keys.end());

    std::optional<std::string> key;
    std::optional<std::string> key_workspace;
    ZK_TRY_ASSIGN(auto defaults,
                  db::settings::values_of(pool, std::array{setting_keys::kCalendarDefaultIssueKey,
                                                           setting_keys::kCalendarDefaultIssueWorkspace}));
    for (auto& [k, v] : defaults) {
        if (k == setting_keys::kCalendarDefaultIssueKey) key = std::move(v);
        else key_workspace = std::move(v);
    }
    if (key) {
        // The workspace it was chosen in must match byte for byte; the key itself is trimmed.
        std::string trimmed(utf8::trim(*key));
        if (!trimmed.empty() && key_workspace && *key_workspace == workspace) out.default_issue_key = trimmed;
    }

    ZK_TRY_ASSIGN(out.rules, rules_list_impl(pool, workspace));
    return out;
}

Result<MatchContext> calendar_match_context(Context& ctx) {
    return match_context_impl(*ctx.state->pool, *ctx.state->clock, current_workspace(*ctx.state));
}

}  // namespace zentik::commands
