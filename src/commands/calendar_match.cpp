/*
 * Gathers what is needed to match meetings to issues in one workspace: recently relevant issues,
 * their project keys, the stored rules and a default issue. It only reads, in separate queries on
 * the pool, and a failed query fails the whole call.
 */
#include "commands/calendar_match.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "commands/worklog_records.hpp"
#include "datetime/datetime.hpp"
#include "db/issues.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// Counted back from the user's local date: on 31 March 2024 the look-back day is 31 January 2024.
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

// Missing, malformed or wrongly shaped JSON gives no labels instead of an error, so one bad row
// cannot fail the whole context.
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
    // With no workspace the answer is an empty context, not an error, and nothing is queried.
    if (workspace.empty()) return out;

    date::sys_days today{datetime::local_date(clock.now(), clock.zone())};
    const std::string look_back = datetime::format_date(date::year_month_day{today - date::days{kLookBackDays}});

    ZK_TRY_ASSIGN(auto rows, db::issues::for_matching(pool, workspace, look_back));
    out.issues.reserve(rows.size());
    for (auto& row : rows) {
        // Adds one key per issue, repeats included; they are thinned out below.
        out.project_keys.push_back(std::move(row.project_key));
        out.issues.push_back(MatchIssue{std::move(row.issue_key), std::move(row.summary), std::move(row.parent_summary),
                                        labels_from_column(row.labels_json), std::move(row.status),
                                        std::move(row.last_worked_at)});
    }
    // The sort has to come first because unique drops only neighbouring repeats: B, A, B becomes
    // A, B, B and then A, B.
    std::sort(out.project_keys.begin(), out.project_keys.end());
    out.project_keys.erase(std::unique(out.project_keys.begin(), out.project_keys.end()), out.project_keys.end());

    std::optional<std::string> key;
    std::optional<std::string> key_workspace;
    ZK_TRY_ASSIGN(auto defaults,
                  db::settings::values_of(pool, std::array{setting_keys::kCalendarDefaultIssueKey,
                                                           setting_keys::kCalendarDefaultIssueWorkspace}));
    // Only two settings were asked for, so whatever is not the issue key is its workspace. Their
    // order does not matter, and either may be absent.
    for (auto& [k, v] : defaults) {
        if (k == setting_keys::kCalendarDefaultIssueKey)
            key = std::move(v);
        else
            key_workspace = std::move(v);
    }
    if (key) {
        // The workspace it was chosen in must match byte for byte; the key itself is trimmed.
        std::string trimmed(utf8::trim(*key));
        // A default without a stored workspace, or chosen in another one, is left out, so it
        // cannot be offered where it does not belong.
        if (!trimmed.empty() && key_workspace && *key_workspace == workspace) out.default_issue_key = trimmed;
    }

    ZK_TRY_ASSIGN(out.rules, rules_list_impl(pool, workspace));
    return out;
}

Result<MatchContext> calendar_match_context(Context& ctx) {
    return match_context_impl(*ctx.state->pool, *ctx.state->clock, current_workspace(*ctx.state));
}

}  // namespace zentik::commands
