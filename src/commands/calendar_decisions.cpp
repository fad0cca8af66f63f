#include "commands/calendar_decisions.hpp"

#include "common/utf8.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "commands/calendar_rules.hpp"
#include "commands/worklog_records.hpp"
#include "datetime/datetime.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr const char* kReadEvent =
    "SELECT e.series_id, e.title, e.starts_at, e.ends_at, (d.event_id IS NOT NULL) AS decided "
    "FROM calendar_events e LEFT JOIN calendar_event_decisions d ON d.event_id = e.id "
    "AND NOT (d.status = 'logged' AND d.worklog_id IS NULL) WHERE e.id = ?1";
constexpr const char* kClearStale =
    "DELETE FROM calendar_event_decisions WHERE event_id = ?1 AND status = 'logged' AND worklog_id IS NULL";
constexpr const char* kInsertLogged =
    "INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) "
    "VALUES (?1, 'logged', ?2, ?3, ?4)";
constexpr const char* kInsertIgnored =
    "INSERT INTO calendar_event_decisions (event_id, status, source) VALUES (?1, 'ignored', 'manual')";
constexpr const char* kReadSeriesRule =
    "SELECT issue_key, hits, last_used_at, title FROM calendar_bind_rules "
    "WHERE workspace_id = ?1 AND match_kind = 'series' AND match_value = ?2";
constexpr const char* kDeleteIgnored =
    "DELETE FROM calendar_event_decisions WHERE event_id = ?1 AND status = 'ignored'";
// Puts the rule back only while it is still hidden as the ignore left it: a
// series bound to an issue since then keeps that binding.
constexpr const char* kRestoreRule =
    "UPDATE calendar_bind_rules SET issue_key = ?3, hits = ?4, last_used_at = ?5, title = ?6 "
    "WHERE workspace_id = ?1 AND match_kind = 'series' AND match_value = ?2 AND issue_key IS NULL";
constexpr const char* kDeleteHiddenRule =
    "DELETE FROM calendar_bind_rules WHERE workspace_id = ?1 AND match_kind = 'series' AND match_value = ?2 "
    "AND issue_key IS NULL";
constexpr const char* kReadRuleById = "SELECT match_kind, match_value, issue_key FROM calendar_bind_rules WHERE id = ?1";
constexpr const char* kClearSeriesIgnores =
    "DELETE FROM calendar_event_decisions WHERE status = 'ignored' AND event_id IN "
    "(SELECT id FROM calendar_events WHERE series_id = ?1)";
constexpr const char* kDeleteRuleById = "DELETE FROM calendar_bind_rules WHERE id = ?1";
constexpr const char* kIgnoredList =
    "SELECT e.id AS event_id, e.title, e.starts_at, e.ends_at, e.all_day FROM calendar_event_decisions d "
    "JOIN calendar_events e ON e.id = d.event_id JOIN calendar_calendars c ON c.id = e.calendar_id "
    "WHERE d.status = 'ignored' AND c.selected = 1 AND e.is_cancelled = 0 AND NOT EXISTS (SELECT 1 FROM "
    "calendar_bind_rules r WHERE r.workspace_id = ?1 AND r.match_kind = 'series' AND r.issue_key IS NULL "
    "AND r.match_value = e.series_id) ORDER BY julianday(e.starts_at) DESC, e.id DESC";

constexpr std::array<std::string_view, 6> kSources = {"manual", "rule_series", "rule_title",
                                                      "key",    "keyword",     "default"};

db::Value nullable(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

// The calendar date of the start in the offset it was written with.
std::string own_offset_day(const datetime::OffsetTime& t) {
    auto local = std::chrono::floor<date::days>(t.utc + t.offset);
    return datetime::format_date(date::year_month_day{local});
}

Result<std::optional<RuleBefore>> read_series_rule(db::Connection& tx, const std::string& workspace,
                                                   const std::string& series_id) {
    ZK_TRY_ASSIGN(auto row, tx.query_one(kReadSeriesRule, {workspace, series_id}));
    if (!row) return std::optional<RuleBefore>{};
    RuleBefore b;
    ZK_TRY_ASSIGN(b.issue_key, column_opt_text(*row, "issue_key"));
    ZK_TRY_ASSIGN(b.hits, column_int(*row, "hits"));
    ZK_TRY_ASSIGN(b.last_used_at, column_text(*row, "last_used_at"));
    ZK_TRY_ASSIGN(b.title, column_opt_text(*row, "title"));
    return std::optional<RuleBefore>(std::move(b));
}

}  // namespace

Result<EventRow> read_event(db::Connection& tx, std::int64_t event_id) {
    ZK_TRY_ASSIGN(auto row, tx.query_one(kReadEvent, {event_id}));
    if (!row) return err(kEventNotFound);
    EventRow e;
    ZK_TRY_ASSIGN(e.series_id, column_opt_text(*row, "series_id"));
    ZK_TRY_ASSIGN(e.title, column_text(*row, "title"));
    ZK_TRY_ASSIGN(e.starts_at, column_text(*row, "starts_at"));
    ZK_TRY_ASSIGN(e.ends_at, column_text(*row, "ends_at"));
    ZK_TRY_ASSIGN(e.decided, column_bool(*row, "decided"));
    return e;
}

Status clear_stale_decision(db::Connection& tx, std::int64_t event_id) {
    ZK_TRY(tx.execute(kClearStale, {event_id}));
    return ok_status();
}

Result<Worklog> log_event_impl(state::AppState& st, const std::string& workspace, std::int64_t event_id,
                               const std::string& issue_key_arg, const std::string& source, bool remember) {
    const std::string issue_key(utf8::trim(issue_key_arg));
    if (issue_key.empty()) return err(kIssueKeyRequired);
    bool known_source = false;
    for (auto s : kSources) known_source = known_source || s == source;
    if (!known_source) return err("Invalid source: " + source);

    // Dropped without commit on any failure below: nothing of the log stays,
    // and a stale decision deleted on the way is back.
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY_ASSIGN(auto event, read_event(tx.conn(), event_id));
    if (event.decided) return err(kEventDecided);
    ZK_TRY(clear_stale_decision(tx.conn(), event_id));

    auto start = datetime::parse_rfc3339(event.starts_at);
    if (!start.ok()) return err("Invalid event start: " + start.error());
    auto end = datetime::parse_rfc3339(event.ends_at);
    if (!end.ok()) return err("Invalid event end: " + end.error());
    const std::int64_t duration = whole_seconds_between(start->utc, end->utc);
    if (duration <= 0) return err(kNoDuration);
    ZK_TRY(check_duration(duration));
    // The title becomes the worklog's note.
    ZK_TRY(check_note_length(event.title));

    // A logged meeting is an ordinary new worklog: "pending" until pushed.
    ZK_TRY_ASSIGN(const std::int64_t worklog_id,
                  db::worklogs::insert_pending(tx.conn(), {issue_key, event.starts_at, own_offset_day(*start),
                                                           duration, event.title}));
    ZK_TRY(tx->execute(kInsertLogged, {event_id, issue_key, worklog_id, source}));

    if (event.series_id && (remember || source == "rule_series"))
        ZK_TRY(touch_rule_impl(tx.conn(), workspace, "series", *event.series_id, issue_key, event.title));
    const std::string normalized = normalize_title(event.title);
    if (title_rule_eligible(normalized) && (remember || source == "rule_title"))
        ZK_TRY(touch_rule_impl(tx.conn(), workspace, "title", normalized, issue_key, std::nullopt));

    ZK_TRY_ASSIGN(auto worklog, worklog_by_id(tx.conn(), worklog_id));
    ZK_TRY(tx.commit());
    return worklog;
}

Result<Worklog> calendar_log_event(Context& ctx, std::int64_t event_id, std::string issue_key, std::string source,
                                   bool remember) {
    const std::string workspace = current_workspace(*ctx.state);
    return log_event_impl(*ctx.state, workspace, event_id, issue_key, source, remember);
}

Result<RuleBefore> RuleBefore::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "RuleBefore", json::Where::NoPosition, {"issue_key", "hits", "last_used_at", "title"});
    if (!r.ok()) return err(r.error());
    RuleBefore b;
    b.issue_key = r.optional_string("issue_key");
    b.hits = r.required_i64("hits");
    b.last_used_at = r.required_string("last_used_at");
    b.title = r.optional_string("title");
    if (auto e = r.finish()) return err(*e);
    return b;
}

void to_json(json::Json& j, const RuleBefore& r) {
    j = json::Json::object();
    j["issue_key"] = json::or_null(r.issue_key);
    j["hits"] = r.hits;
    j["last_used_at"] = r.last_used_at;
    j["title"] = json::or_null(r.title);
}

Result<SeriesRuleChange> SeriesRuleChange::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "SeriesRuleChange", json::Where::NoPosition, {"series_id", "before"});
    if (!r.ok()) return err(r.error());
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

void to_json(json::Json& j, const SeriesRuleChange& c) {
    j = json::Json::object();
    j["series_id"] = c.series_id;
    j["before"] = c.before ? json::Json(*c.before) : json::Json(nullptr);
}

Result<IgnoreReceipt> IgnoreReceipt::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "IgnoreReceipt", json::Where::NoPosition, {"event_id", "series_rule"});
    if (!r.ok()) return err(r.error());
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

void to_json(json::Json& j, const IgnoreReceipt& r) {
    j = json::Json::object();
    j["event_id"] = r.event_id;
    j["series_rule"] = r.series_rule ? json::Json(*r.series_rule) : json::Json(nullptr);
}

Result<IgnoreReceipt> ignore_event_impl(state::AppState& st, const std::string& workspace, std::int64_t event_id,
                                        bool always_for_series) {
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY_ASSIGN(auto event, read_event(tx.conn(), event_id));
    if (event.decided) return err(kEventDecided);
    ZK_TRY(clear_stale_decision(tx.conn(), event_id));
    ZK_TRY(tx->execute(kInsertIgnored, {event_id}));

    IgnoreReceipt receipt;
    receipt.event_id = event_id;
    if (always_for_series && event.series_id && !event.series_id->empty() && !workspace.empty()) {
        ZK_TRY_ASSIGN(auto before, read_series_rule(tx.conn(), workspace, *event.series_id));
        ZK_TRY(touch_rule_impl(tx.conn(), workspace, "series", *event.series_id, std::nullopt, event.title));
        receipt.series_rule = SeriesRuleChange{*event.series_id, std::move(before)};
    }
    ZK_TRY(tx.commit());
    return receipt;
}

Status undo_ignore_impl(state::AppState& st, const IgnoreReceipt& receipt) {
    const std::string workspace = current_workspace(st);
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY(tx->execute(kDeleteIgnored, {receipt.event_id}));
    if (receipt.series_rule) {
        const auto& change = *receipt.series_rule;
        if (change.before) {
            const auto& b = *change.before;
            ZK_TRY(tx->execute(kRestoreRule, {workspace, change.series_id, nullable(b.issue_key), b.hits,
                                              b.last_used_at, nullable(b.title)}));
        } else {
            ZK_TRY(tx->execute(kDeleteHiddenRule, {workspace, change.series_id}));
        }
    }
    return tx.commit();
}

Status restore_series_impl(state::AppState& st, std::int64_t rule_id) {
    ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
    ZK_TRY_ASSIGN(auto row, tx->query_one(kReadRuleById, {rule_id}));
    if (!row) return err(kRuleNotFound);
    ZK_TRY_ASSIGN(auto kind, column_text(*row, "match_kind"));
    ZK_TRY_ASSIGN(auto value, column_text(*row, "match_value"));
    ZK_TRY_ASSIGN(auto issue_key, column_opt_text(*row, "issue_key"));
    if (issue_key) return err(kRuleIsBinding);
    if (kind == "series") ZK_TRY(tx->execute(kClearSeriesIgnores, {value}));
    ZK_TRY(tx->execute(kDeleteRuleById, {rule_id}));
    return tx.commit();
}

Result<IgnoreReceipt> calendar_ignore_event(Context& ctx, std::int64_t event_id, bool always_for_series) {
    const std::string workspace = current_workspace(*ctx.state);
    return ignore_event_impl(*ctx.state, workspace, event_id, always_for_series);
}

Status calendar_undo_ignore(Context& ctx, IgnoreReceipt receipt) { return undo_ignore_impl(*ctx.state, receipt); }

Status calendar_restore_event(Context& ctx, std::int64_t event_id) {
    ZK_TRY_ASSIGN(auto deleted, ctx.state->pool->execute(kDeleteIgnored, {event_id}));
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

Result<std::vector<CalendarIgnoredView>> ignored_list_impl(db::Pool& pool, const std::string& workspace) {
    std::vector<CalendarIgnoredView> out;
    ZK_TRY(pool.for_each(kIgnoredList, {workspace}, [&out](const db::Row& row) -> Status {
        CalendarIgnoredView v;
        ZK_TRY_ASSIGN(v.event_id, column_int(row, "event_id"));
        ZK_TRY_ASSIGN(v.title, column_text(row, "title"));
        ZK_TRY_ASSIGN(v.starts_at, column_text(row, "starts_at"));
        ZK_TRY_ASSIGN(v.ends_at, column_text(row, "ends_at"));
        ZK_TRY_ASSIGN(v.all_day, column_bool(row, "all_day"));
        out.push_back(std::move(v));
        return ok_status();
    }));
    return out;
}

Result<std::vector<CalendarIgnoredView>> calendar_ignored_list(Context& ctx) {
    return ignored_list_impl(*ctx.state->pool, current_workspace(*ctx.state));
}

}  // namespace zentik::commands
