#pragma once
// What the interface's meeting matcher needs to propose an issue for a
// meeting: the workspace's cached issues with when they were last worked on,
// its bind rules, its project keys and the default issue for meetings.
#include <optional>
#include <string>
#include <vector>

#include "commands/calendar_rules.hpp"
#include "commands/context.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::commands {

struct MatchIssue {
    std::string issue_key;
    std::string summary;
    std::optional<std::string> parent_summary;
    std::vector<std::string> labels;
    std::optional<std::string> status;
    std::optional<std::string> last_worked_at;
};
void to_json(json::Json& j, const MatchIssue& i);

struct MatchContext {
    std::vector<MatchIssue> issues;
    std::vector<CalendarRuleView> rules;
    std::vector<std::string> project_keys;
    std::optional<std::string> default_issue_key;
};
void to_json(json::Json& j, const MatchContext& c);

// The labels column as a list of texts; anything else (NULL, bad JSON, other types) is no labels.
std::vector<std::string> labels_from_column(const std::optional<std::string>& column);

Result<MatchContext> match_context_impl(db::Pool& pool, const datetime::Clock& clock, const std::string& workspace);
Result<MatchContext> calendar_match_context(Context& ctx);

}  // namespace zentik::commands
