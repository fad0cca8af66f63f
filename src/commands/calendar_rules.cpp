/*
 * Puts the bind-rule commands on top of the calendar tables in the database. Reads and deletes
 * take the pool from the state, while touch_rule_impl works on the connection its caller passes,
 * so its write belongs to that caller's transaction. Listing is limited to the current workspace,
 * whose id is an empty string when none is known.
 */
#include "commands/calendar_rules.hpp"

#include <utility>

#include "commands/jira.hpp"
#include "commands/worklog_records.hpp"

namespace zentik::commands {

void to_json(json::Json& j, const CalendarRuleView& r) {
    j = json::Json::object();
    j["id"] = r.id;
    j["match_kind"] = r.match_kind;
    j["match_value"] = r.match_value;
    j["issue_key"] = json::or_null(r.issue_key);
    j["hits"] = r.hits;
    j["last_used_at"] = r.last_used_at;
    j["title"] = json::or_null(r.title);
}

std::string current_workspace(state::AppState& st) { return workspace_id_for_state(st).value_or(""); }

Status touch_rule_impl(db::Connection& tx, std::string_view workspace, db::calendar::MatchKind kind,
                       std::string_view value, const std::optional<std::string>& issue_key,
                       const std::optional<std::string>& title) {
    // An empty workspace or value counts as success, so callers can pass on what current_workspace
    // gives without a check of their own.
    if (workspace.empty() || value.empty()) return ok_status();
    return db::calendar::touch_rule(tx, workspace, kind, value, issue_key, title);
}

Result<std::vector<CalendarRuleView>> rules_list_impl(db::Pool& pool, const std::string& workspace) {
    std::vector<CalendarRuleView> out;
    // No workspace, no rules: none are ever written for it.
    if (workspace.empty()) return out;
    ZK_TRY_ASSIGN(auto rows, db::calendar::rules(pool, workspace));
    out.reserve(rows.size());
    // The view adds no fields to the database row, so the braces move the whole row into its base.
    for (auto& row : rows) out.push_back(CalendarRuleView{std::move(row)});
    return out;
}

Result<std::vector<CalendarRuleView>> calendar_rules_list(Context& ctx) {
    return rules_list_impl(*ctx.state->pool, current_workspace(*ctx.state));
}

Status calendar_rule_delete(Context& ctx, std::int64_t rule_id) {
    return db::calendar::remove_rule(*ctx.state->pool, rule_id);
}

}  // namespace zentik::commands
