#include "commands/calendar_rules.hpp"

#include <utility>

#include "commands/jira.hpp"
#include "commands/worklog_records.hpp"

namespace zentik::commands {

namespace {

constexpr const char* kUpsertRule =
    "INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, hits, last_used_at, title) "
    "VALUES (?1, ?2, ?3, ?4, 1, datetime('now'), ?5) "
    "ON CONFLICT(workspace_id, match_kind, match_value) DO UPDATE SET issue_key = excluded.issue_key, "
    "hits = calendar_bind_rules.hits + 1, last_used_at = excluded.last_used_at, "
    "title = COALESCE(excluded.title, calendar_bind_rules.title)";

constexpr const char* kListRules =
    "SELECT r.id, r.match_kind, r.match_value, r.issue_key, r.hits, r.last_used_at, "
    "CASE WHEN r.match_kind = 'series' THEN COALESCE(r.title, (SELECT e.title FROM calendar_events e "
    "WHERE e.series_id = r.match_value ORDER BY julianday(e.starts_at) DESC LIMIT 1)) END AS title "
    "FROM calendar_bind_rules r WHERE r.workspace_id = ?1 ORDER BY r.last_used_at DESC, r.id DESC";

constexpr const char* kDeleteRule = "DELETE FROM calendar_bind_rules WHERE id = ?1";

db::Value nullable(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

}  // namespace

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

Status touch_rule_impl(db::Connection& tx, std::string_view workspace, std::string_view kind,
                       std::string_view value, const std::optional<std::string>& issue_key,
                       const std::optional<std::string>& title) {
    if (workspace.empty() || value.empty()) return ok_status();
    ZK_TRY(tx.execute(kUpsertRule, {std::string(workspace), std::string(kind), std::string(value),
                                    nullable(issue_key), nullable(title)}));
    return ok_status();
}

Result<std::vector<CalendarRuleView>> rules_list_impl(db::Pool& pool, const std::string& workspace) {
    std::vector<CalendarRuleView> out;
    // No workspace, no rules: none are ever written for it.
    if (workspace.empty()) return out;
    ZK_TRY(pool.for_each(kListRules, {workspace}, [&out](const db::Row& row) -> Status {
        CalendarRuleView r;
        ZK_TRY_ASSIGN(r.id, column_int(row, "id"));
        ZK_TRY_ASSIGN(r.match_kind, column_text(row, "match_kind"));
        ZK_TRY_ASSIGN(r.match_value, column_text(row, "match_value"));
        ZK_TRY_ASSIGN(r.issue_key, column_opt_text(row, "issue_key"));
        ZK_TRY_ASSIGN(r.hits, column_int(row, "hits"));
        ZK_TRY_ASSIGN(r.last_used_at, column_text(row, "last_used_at"));
        ZK_TRY_ASSIGN(r.title, column_opt_text(row, "title"));
        out.push_back(std::move(r));
        return ok_status();
    }));
    return out;
}

Result<std::vector<CalendarRuleView>> calendar_rules_list(Context& ctx) {
    return rules_list_impl(*ctx.state->pool, current_workspace(*ctx.state));
}

Status calendar_rule_delete(Context& ctx, std::int64_t rule_id) {
    ZK_TRY(ctx.state->pool->execute(kDeleteRule, {rule_id}));
    return ok_status();
}

}  // namespace zentik::commands
