/*
 * Records what the user decides about a stored meeting, as a pending worklog or as an ignore, and
 * takes ignores back. Logging and ignoring both load the meeting with read_event inside a write
 * transaction, refuse it when it already has a decision, clear a stale one, write their own and
 * touch the matching rules before the commit, so a failure midway leaves nothing behind. An ignore
 * answers with a receipt that holds the series rule as it stood before. That receipt goes out as
 * JSON, comes back through the from_arg readers and drives the undo.
 */
#include "commands/calendar_decisions.hpp"

#include "common/utf8.hpp"

#include <string_view>
#include <utility>

#include "commands/calendar_rules.hpp"
#include "commands/worklog_records.hpp"
#include "datetime/datetime.hpp"
#include "db/calendar.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// The calendar date of the start in the offset it was written with.
std::string own_offset_day(const datetime::OffsetTime& t) {
    // The offset is added before rounding down to a day. A start of 23:30 on 1 March at -05:00 is
    // 04:30 UTC on 2 March; adding the offset gives 23:30 again, so the day is 1 March. Rounding
    // the UTC time alone would file the work a day late.
    auto local = std::chrono::floor<date::days>(t.utc + t.offset);
    return datetime::format_date(date::year_month_day{local});
}

}  // namespace

// Takes a connection rather than the pool so that it reads inside the caller's write transaction:
// the checks made on the row and the writes that follow belong to one unit.
Result<EventRow> read_event(db::Connection& tx, std::int64_t event_id) {
    ZK_TRY_ASSIGN(auto row, db::calendar::read_decision_target(tx, event_id));
    if (!row) return err(kEventNotFound);
    return std::move(*row);
}

// Every refusal comes before the first insert. The worklog goes in before the decision because the
// decision stores its id, and the rules come last.
Result<Worklog> log_event_impl(state::AppState& st, const std::string& workspace, std::int64_t event_id,
                               const std::string& issue_key_arg, const std::string& source, bool remember) {
    // Only the trimmed key is used from here on, so " AB-1 " is stored as "AB-1" and a key of
    // blanks is refused like an empty one. The key and the source are both checked before a write
    // transaction is opened.
    const std::string issue_key(utf8::trim(issue_key_arg));
    if (issue_key.empty()) return err(kIssueKeyRequired);
    const auto known_source = db::calendar::parse_decision_source(source);
    if (!known_source) return err("Invalid source: " + source);

    // Dropped without commit on any failure below: nothing of the log stays,
    // and a stale decision deleted on the way is back.
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY_ASSIGN(auto event, read_event(tx.conn(), event_id));
    if (event.decided) return err(kEventDecided);
    // The events list hides these; a batch computed before the copy's
    // decision or the worklog's save would still name them.
    if (event.copy_decided) return err(kEventCopyDecided);
    if (event.recorded) return err(kEventRecorded);
    // A series the user ignores stays ignored: a rule that proposed one of its
    // meetings before the ignore no longer stands, and only the user's own
    // choice of an issue for it (a manual log that remembers) binds it again.
    bool series_hidden = false;
    // Series rules belong to a workspace, so with none selected there is no rule to look up and
    // the series counts as not hidden. A rule without an issue key is what marks a series as
    // ignored.
    if (event.series_id && !workspace.empty()) {
        ZK_TRY_ASSIGN(auto rule, db::calendar::read_series_rule(tx.conn(), workspace, *event.series_id));
        series_hidden = rule && !rule->issue_key;
    }
    // Only a log proposed by the series rule is refused here. Other sources may still log this one
    // meeting of an ignored series.
    if (series_hidden && *known_source == db::calendar::DecisionSource::RuleSeries) return err(kSeriesIgnored);
    // A meeting with a standing decision was turned away above, so what this clears is a leftover
    // that would otherwise sit beside the decision inserted below.
    ZK_TRY(db::calendar::clear_stale_decision(tx.conn(), event_id));

    auto start = datetime::parse_rfc3339(event.starts_at);
    if (!start.ok()) return prefixed("Invalid event start: ", std::move(start).take_error());
    auto end = datetime::parse_rfc3339(event.ends_at);
    if (!end.ok()) return prefixed("Invalid event end: ", std::move(end).take_error());
    // Measured between UTC instants, so the two ends may be written in different offsets:
    // 09:00+02:00 to 08:30+01:00 is 07:00 to 07:30 UTC, which is 1800 seconds.
    const std::int64_t duration = whole_seconds_between(start->utc, end->utc);
    // Catches an end equal to the start as well as an end before it.
    if (duration <= 0) return err(kNoDuration);
    ZK_TRY(check_duration(duration));
    // The title becomes the worklog's note.
    ZK_TRY(check_note_length(event.title));

    // A logged meeting is an ordinary new worklog: "pending" until pushed.
    ZK_TRY_ASSIGN(const std::int64_t worklog_id,
                  db::worklogs::insert_pending(
                      tx.conn(), {issue_key, event.starts_at, own_offset_day(*start), duration, event.title}));
    ZK_TRY(db::calendar::insert_logged(tx.conn(), event_id, issue_key, worklog_id, *known_source));

    using db::calendar::DecisionSource;
    using db::calendar::MatchKind;
    // For an ignored series, a log from a title rule with remember set still goes through but
    // leaves the series ignored. The same log with the Manual source binds the series to the
    // issue.
    const bool may_bind_series = !series_hidden || *known_source == DecisionSource::Manual;
    // A log that came from the series rule touches that rule even when remember is false; any
    // other source needs remember.
    if (event.series_id && may_bind_series && (remember || *known_source == DecisionSource::RuleSeries))
        ZK_TRY(touch_rule_impl(tx.conn(), workspace, MatchKind::Series, *event.series_id, issue_key, event.title));
    // The title rule is keyed by the normalized title, not the title as written. It is handled
    // independently of the series rule, so one remembered log can touch both.
    const std::string normalized = normalize_title(event.title);
    if (title_rule_eligible(normalized) && (remember || *known_source == DecisionSource::RuleTitle))
        ZK_TRY(touch_rule_impl(tx.conn(), workspace, MatchKind::Title, normalized, issue_key, std::nullopt));

    // Read back on the transaction's own connection, where the uncommitted row is visible. A
    // failed read also abandons the log, so an error never leaves a worklog behind.
    ZK_TRY_ASSIGN(auto worklog, worklog_by_id(tx.conn(), worklog_id));
    ZK_TRY(tx.commit());
    return worklog;
}

Result<Worklog> calendar_log_event(Context& ctx, std::int64_t event_id, std::string issue_key, std::string source,
                                   bool remember) {
    const std::string workspace = current_workspace(*ctx.state);
    return log_event_impl(*ctx.state, workspace, event_id, issue_key, source, remember);
}

// The fields are filled in first and finish is asked for an error afterwards, so the value must
// not be used before that check has passed.
Result<RuleBefore> RuleBefore::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "RuleBefore", json::Where::NoPosition, {"issue_key", "hits", "last_used_at", "title"});
    if (!r.ok()) return err(ErrorCode::invalid_args, r.error());
    RuleBefore b;
    b.issue_key = r.optional_string("issue_key");
    b.hits = r.required_i64("hits");
    b.last_used_at = r.required_string("last_used_at");
    b.title = r.optional_string("title");
    if (auto e = r.finish()) return err(*e);
    return b;
}

// An absent issue_key is written as null, and that carries meaning: the earlier rule was already
// hiding the series.
void to_json(json::Json& j, const RuleBefore& r) {
    j = json::Json::object();
    j["issue_key"] = json::or_null(r.issue_key);
    j["hits"] = r.hits;
    j["last_used_at"] = r.last_used_at;
    j["title"] = json::or_null(r.title);
}

// The nested rule is read by its own from_arg, whose error the callback returns to the reader;
// nullopt means it was read well.
Result<SeriesRuleChange> SeriesRuleChange::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "SeriesRuleChange", json::Where::NoPosition, {"series_id", "before"});
    if (!r.ok()) return err(ErrorCode::invalid_args, r.error());
    SeriesRuleChange c;
    c.series_id = r.required_string("series_id");
    r.optional_with("before", [&c](const json::Value& b) -> std::optional<std::string> {
        auto read = RuleBefore::from_arg(b);
        if (!read.ok()) return read.error();
        c.before = std::move(read).value();
        return std::nullopt;
    });
    if (auto e = r.finish()) return err(*e);
    return c;
}

// A null before says that the series had no rule when it was ignored, which makes the undo remove
// the rule instead of restoring one.
void to_json(json::Json& j, const SeriesRuleChange& c) {
    j = json::Json::object();
    j["series_id"] = c.series_id;
    j["before"] = c.before ? json::Json(*c.before) : json::Json(nullptr);
}

Result<IgnoreReceipt> IgnoreReceipt::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "IgnoreReceipt", json::Where::NoPosition, {"event_id", "series_rule"});
    if (!r.ok()) return err(ErrorCode::invalid_args, r.error());
    IgnoreReceipt out;
    out.event_id = r.required_i64("event_id");
    r.optional_with("series_rule", [&out](const json::Value& s) -> std::optional<std::string> {
        auto read = SeriesRuleChange::from_arg(s);
        if (!read.ok()) return read.error();
        out.series_rule = std::move(read).value();
        return std::nullopt;
    });
    if (auto e = r.finish()) return err(*e);
    return out;
}

// A null series_rule says that the ignore covered one meeting and changed no rule.
void to_json(json::Json& j, const IgnoreReceipt& r) {
    j = json::Json::object();
    j["event_id"] = r.event_id;
    j["series_rule"] = r.series_rule ? json::Json(*r.series_rule) : json::Json(nullptr);
}

// Checks only the meeting's own decision; a decided copy or a recorded worklog, which stop a log,
// do not stop an ignore.
Result<IgnoreReceipt> ignore_event_impl(state::AppState& st, const std::string& workspace, std::int64_t event_id,
                                        bool always_for_series) {
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY_ASSIGN(auto event, read_event(tx.conn(), event_id));
    if (event.decided) return err(kEventDecided);
    ZK_TRY(db::calendar::clear_stale_decision(tx.conn(), event_id));
    ZK_TRY(db::calendar::insert_ignored(tx.conn(), event_id));

    IgnoreReceipt receipt;
    receipt.event_id = event_id;
    // Without a series id or a workspace the request for the whole series is quietly narrowed to
    // this one meeting, and the receipt then carries no series_rule.
    if (always_for_series && event.series_id && !event.series_id->empty() && !workspace.empty()) {
        // Must be read before the rule is touched on the next line, or the receipt would hold the
        // new state and the undo would have nothing to go back to.
        ZK_TRY_ASSIGN(auto before, db::calendar::read_series_rule(tx.conn(), workspace, *event.series_id));
        // Passing no issue key is what turns the rule into one that hides the series.
        ZK_TRY(touch_rule_impl(tx.conn(), workspace, db::calendar::MatchKind::Series, *event.series_id, std::nullopt,
                               event.title));
        std::optional<RuleBefore> kept;
        if (before) kept = RuleBefore{std::move(*before)};
        receipt.series_rule = SeriesRuleChange{*event.series_id, std::move(kept)};
    }
    ZK_TRY(tx.commit());
    return receipt;
}

Status undo_ignore_impl(state::AppState& st, const IgnoreReceipt& receipt) {
    const std::string workspace = current_workspace(st);
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    // A sync may have removed the meeting's row since the ignore, and the
    // row may be back under a new id: the ignore is found where it went.
    ZK_TRY_ASSIGN(auto removed, db::calendar::undo_ignored(tx.conn(), receipt.event_id));
    // An Undo that finds nothing to take back says so rather than answer ok
    // with the meeting still ignored; a series receipt still puts its rule back.
    if (removed == 0 && !receipt.series_rule) return err(kNothingToUndo);
    // A series bound to AB-1 with 7 hits before the ignore gets that whole record back. A series
    // that had no rule loses the hiding one the ignore created.
    if (receipt.series_rule) {
        const auto& change = *receipt.series_rule;
        if (change.before) {
            ZK_TRY(db::calendar::restore_series_rule(tx.conn(), workspace, change.series_id, *change.before));
        } else {
            ZK_TRY(db::calendar::remove_hiding_series_rule(tx.conn(), workspace, change.series_id));
        }
    }
    return tx.commit();
}

Status restore_series_impl(state::AppState& st, std::int64_t rule_id) {
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY_ASSIGN(auto rule, db::calendar::read_rule(tx.conn(), rule_id));
    if (!rule) return err(kRuleNotFound);
    // A rule with an issue key binds meetings to that issue, so it is refused here rather than
    // deleted by a call meant for hidden ones.
    if (rule->issue_key) return err(kRuleIsBinding);
    // The series' ignores are taken back in the same transaction as its rule, so its meetings
    // cannot stay ignored after the rule has gone. Hiding rules of another kind have only the rule
    // itself to remove.
    if (rule->kind == db::calendar::MatchKind::Series) {
        ZK_TRY(db::calendar::remove_series_ignores(tx.conn(), rule->value));
        ZK_TRY(db::calendar::remove_kept_series_ignores(tx.conn(), rule->value));
    }
    ZK_TRY(db::calendar::remove_rule(tx.conn(), rule_id));
    return tx.commit();
}

Result<IgnoreReceipt> calendar_ignore_event(Context& ctx, std::int64_t event_id, bool always_for_series) {
    const std::string workspace = current_workspace(*ctx.state);
    return ignore_event_impl(*ctx.state, workspace, event_id, always_for_series);
}

Status calendar_undo_ignore(Context& ctx, IgnoreReceipt receipt) { return undo_ignore_impl(*ctx.state, receipt); }

// Works from the count of removed rows, so a second call for the same meeting reports that it is
// not ignored.
Status calendar_restore_event(Context& ctx, std::int64_t event_id) {
    ZK_TRY_ASSIGN(auto deleted, db::calendar::remove_ignored(*ctx.state->pool, event_id));
    if (deleted == 0) return err(kEventNotIgnored);
    return ok_status();
}

Status calendar_restore_series(Context& ctx, std::int64_t rule_id) { return restore_series_impl(*ctx.state, rule_id); }

void to_json(json::Json& j, const CalendarIgnoredView& v) {
    j = json::Json::object();
    j["event_id"] = v.event_id;
    j["title"] = v.title;
    j["starts_at"] = v.starts_at;
    j["ends_at"] = v.ends_at;
    j["all_day"] = v.all_day;
}

// Moves each row into the view type, which adds no fields and exists to select its own to_json.
Result<std::vector<CalendarIgnoredView>> ignored_list_impl(db::Pool& pool, const std::string& workspace) {
    ZK_TRY_ASSIGN(auto rows, db::calendar::ignored_events(pool, workspace));
    std::vector<CalendarIgnoredView> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(CalendarIgnoredView{std::move(row)});
    return out;
}

Result<std::vector<CalendarIgnoredView>> calendar_ignored_list(Context& ctx) {
    return ignored_list_impl(*ctx.state->pool, current_workspace(*ctx.state));
}

}  // namespace zentik::commands
