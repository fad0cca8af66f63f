#pragma once
// Decisions about meetings: logging one as a pending worklog, ignoring one
// (or its whole series), undoing an ignore from its receipt, restoring, and
// the list of ignored meetings. Each change is one write transaction together
// with the rule changes it makes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "commands/worklog_records.hpp"
#include "common/result.hpp"
#include "db/calendar.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"

namespace zentik::commands {

inline constexpr const char* kEventNotFound = "Calendar event not found";
inline constexpr const char* kEventDecided = "Calendar event already has a decision";
inline constexpr const char* kEventCopyDecided =
    "A copy of this calendar event in another calendar already has a decision";
inline constexpr const char* kEventRecorded = "A worklog already records this calendar event";
inline constexpr const char* kSeriesIgnored = "Calendar event's series is ignored";
inline constexpr const char* kEventNotIgnored = "Calendar event is not ignored";
inline constexpr const char* kNothingToUndo = "Calendar event's ignore is no longer there to undo";
inline constexpr const char* kRuleNotFound = "Calendar rule not found";
inline constexpr const char* kRuleIsBinding = "Calendar rule is a binding, not a hidden series";
inline constexpr const char* kIssueKeyRequired = "Issue key is required";
inline constexpr const char* kNoDuration = "Calendar event has no duration";

// What logging and ignoring read of a meeting; kEventNotFound when there is none.
using EventRow = db::calendar::DecisionTarget;
Result<EventRow> read_event(db::Connection& tx, std::int64_t event_id);

Result<Worklog> log_event_impl(state::AppState& st, const std::string& workspace, std::int64_t event_id,
                               const std::string& issue_key, const std::string& source, bool remember);
Result<Worklog> calendar_log_event(Context& ctx, std::int64_t event_id, std::string issue_key, std::string source,
                                   bool remember);

// The series rule of this workspace as it was just before an ignore.
struct RuleBefore : db::calendar::SeriesRule {
    static Result<RuleBefore> from_arg(const json::Value& v);
    bool operator==(const RuleBefore&) const = default;
};
void to_json(json::Json& j, const RuleBefore& r);

struct SeriesRuleChange {
    std::string series_id;
    std::optional<RuleBefore> before;

    static Result<SeriesRuleChange> from_arg(const json::Value& v);
    bool operator==(const SeriesRuleChange&) const = default;
};
void to_json(json::Json& j, const SeriesRuleChange& c);

// What an ignore changed, handed back whole to undo it.
struct IgnoreReceipt {
    std::int64_t event_id = 0;
    std::optional<SeriesRuleChange> series_rule;

    static Result<IgnoreReceipt> from_arg(const json::Value& v);
    bool operator==(const IgnoreReceipt&) const = default;
};
void to_json(json::Json& j, const IgnoreReceipt& r);

Result<IgnoreReceipt> ignore_event_impl(state::AppState& st, const std::string& workspace, std::int64_t event_id,
                                        bool always_for_series);
Status undo_ignore_impl(state::AppState& st, const IgnoreReceipt& receipt);
Status restore_series_impl(state::AppState& st, std::int64_t rule_id);

Result<IgnoreReceipt> calendar_ignore_event(Context& ctx, std::int64_t event_id, bool always_for_series);
Status calendar_undo_ignore(Context& ctx, IgnoreReceipt receipt);
Status calendar_restore_event(Context& ctx, std::int64_t event_id);
Status calendar_restore_series(Context& ctx, std::int64_t rule_id);

// One ignored meeting as the settings tab lists it.
struct CalendarIgnoredView : db::calendar::IgnoredEvent {};
void to_json(json::Json& j, const CalendarIgnoredView& v);

Result<std::vector<CalendarIgnoredView>> ignored_list_impl(db::Pool& pool, const std::string& workspace);
Result<std::vector<CalendarIgnoredView>> calendar_ignored_list(Context& ctx);

}  // namespace zentik::commands
