#pragma once
// Bind rules: per Jira workspace, a recurring series or a normalised meeting
// title bound to an issue. A series rule without an issue hides that series.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/calendar_title.hpp"
#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/calendar.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"

namespace zentik::commands {

// One rule as the interface receives it.
struct CalendarRuleView : db::calendar::Rule {};
void to_json(json::Json& j, const CalendarRuleView& r);

// The workspace id that scopes rules and decisions: the stored Jira site
// address, else the connection's base URL; empty when there is neither.
std::string current_workspace(state::AppState& st);

// Inserts or refreshes one rule inside the caller's write transaction: a new
// rule starts with one hit; an existing one takes the given issue (none hides
// a series), one more hit, a fresh last-used time, and keeps its title unless
// a new one is given. Does nothing for an empty workspace or value.
Status touch_rule_impl(db::Connection& tx, std::string_view workspace, db::calendar::MatchKind kind,
                       std::string_view value, const std::optional<std::string>& issue_key,
                       const std::optional<std::string>& title);

// The workspace's rules, most recently used first (higher id first on a tie).
Result<std::vector<CalendarRuleView>> rules_list_impl(db::Pool& pool, const std::string& workspace);

Result<std::vector<CalendarRuleView>> calendar_rules_list(Context& ctx);
// Deletes by id whatever the workspace; an unknown id is no error.
Status calendar_rule_delete(Context& ctx, std::int64_t rule_id);

}  // namespace zentik::commands
