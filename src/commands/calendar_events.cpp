#include "commands/calendar_events.hpp"

#include "common/utf8.hpp"

#include "calendar/sync.hpp"

#include <charconv>
#include <limits>
#include <string_view>

#include "commands/worklog_records.hpp"
#include "datetime/datetime.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr const char* kCalendarSettings = "SELECT key, value FROM settings WHERE key LIKE 'calendar\\_%' ESCAPE '\\'";

// A meeting is listed when it has no live decision (a "logged" decision whose
// worklog was deleted is stale), no copy of it elsewhere has one, no local
// worklog already records it, and it passes the filters.
constexpr const char* kRangeQuery =
    "SELECT e.id, c.account_id, a.provider, c.name AS calendar_name, c.color AS calendar_color, e.external_id, "
    "e.series_id, e.title, e.text_snippet, e.starts_at, e.ends_at, e.all_day, e.my_response, e.transparency, "
    "e.is_online_meeting FROM calendar_events e JOIN calendar_calendars c ON c.id = e.calendar_id "
    "JOIN calendar_accounts a ON a.id = c.account_id LEFT JOIN calendar_event_decisions d ON d.event_id = e.id "
    "AND NOT (d.status = 'logged' AND d.worklog_id IS NULL) WHERE d.event_id IS NULL AND NOT EXISTS ( "
    "SELECT 1 FROM calendar_events de JOIN calendar_event_decisions dd ON dd.event_id = de.id "
    "AND NOT (dd.status = 'logged' AND dd.worklog_id IS NULL) WHERE de.title = e.title "
    "AND julianday(de.starts_at) = julianday(e.starts_at) AND julianday(de.ends_at) = julianday(e.ends_at)) "
    "AND NOT EXISTS ( SELECT 1 FROM worklogs w WHERE w.description = e.title "
    "AND julianday(w.started_at) = julianday(e.starts_at) AND w.duration_seconds = "
    "CAST(strftime('%s', e.ends_at) AS INTEGER) - CAST(strftime('%s', e.starts_at) AS INTEGER)) "
    "AND e.is_cancelled = 0 AND c.selected = 1 AND substr(e.starts_at, 1, 10) >= ?1 "
    "AND substr(e.starts_at, 1, 10) <= ?2 AND (?3 = 0 OR e.all_day = 0) "
    "AND (?4 = 0 OR e.my_response <> 'declined') AND (?5 = 0 OR e.transparency <> 'free') "
    "AND (?6 = 1 OR e.my_response <> 'tentative') "
    "AND (CAST(strftime('%s', e.ends_at) AS INTEGER) - CAST(strftime('%s', e.starts_at) AS INTEGER)) >= ?7 "
    "ORDER BY julianday(e.starts_at), e.id";

constexpr auto kPassInterval = std::chrono::seconds(300);

// Only "false" and "0" turn a filter off; FALSE, no, off and an empty value do
// not. The settings tab reads "0" as on and "12abc" as 12; it only ever writes
// "true", "false" and plain numbers, so the two readings differ only for values
// written by something else.
bool flag_value(const std::optional<std::string>& raw) {
    if (!raw) return true;
    std::string_view v = utf8::trim(*raw);
    return !(v == "false" || v == "0");
}

// Decimal with one optional sign; anything else, or a negative value, gives 5.
std::int64_t minutes_value(const std::optional<std::string>& raw) {
    constexpr std::int64_t kDefault = 5;
    if (!raw) return kDefault;
    std::string_view v = utf8::trim(*raw);
    if (v.empty()) return kDefault;
    bool negative = false;
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return kDefault;
    for (char c : v)
        if (c < '0' || c > '9') return kDefault;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude);
    if (ec != std::errc() || end != v.data() + v.size()) return kDefault;
    if (negative) return magnitude == 0 ? 0 : kDefault;
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kDefault;
    return static_cast<std::int64_t>(magnitude);
}

std::int64_t saturating_times_60(std::int64_t minutes) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(minutes, std::int64_t{60}, &out))
        return minutes < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return out;
}

Result<CalendarEventView> read_event_view(const db::Row& row) {
    CalendarEventView e;
    ZK_TRY_ASSIGN(e.id, column_int(row, "id"));
    ZK_TRY_ASSIGN(e.account_id, column_int(row, "account_id"));
    ZK_TRY_ASSIGN(e.provider, column_text(row, "provider"));
    ZK_TRY_ASSIGN(e.calendar_name, column_text(row, "calendar_name"));
    ZK_TRY_ASSIGN(e.calendar_color, column_opt_text(row, "calendar_color"));
    ZK_TRY_ASSIGN(e.external_id, column_text(row, "external_id"));
    ZK_TRY_ASSIGN(e.series_id, column_opt_text(row, "series_id"));
    ZK_TRY_ASSIGN(e.title, column_text(row, "title"));
    ZK_TRY_ASSIGN(e.text_snippet, column_text(row, "text_snippet"));
    ZK_TRY_ASSIGN(e.starts_at, column_text(row, "starts_at"));
    ZK_TRY_ASSIGN(e.ends_at, column_text(row, "ends_at"));
    ZK_TRY_ASSIGN(e.all_day, column_bool(row, "all_day"));
    ZK_TRY_ASSIGN(e.my_response, column_text(row, "my_response"));
    ZK_TRY_ASSIGN(e.transparency, column_text(row, "transparency"));
    ZK_TRY_ASSIGN(e.is_online_meeting, column_bool(row, "is_online_meeting"));
    return e;
}

}  // namespace

void to_json(json::Json& j, const CalendarEventView& e) {
    j = json::Json::object();
    j["id"] = e.id;
    j["account_id"] = e.account_id;
    j["provider"] = e.provider;
    j["calendar_name"] = e.calendar_name;
    j["calendar_color"] = json::or_null(e.calendar_color);
    j["external_id"] = e.external_id;
    j["series_id"] = json::or_null(e.series_id);
    j["title"] = e.title;
    j["text_snippet"] = e.text_snippet;
    j["starts_at"] = e.starts_at;
    j["ends_at"] = e.ends_at;
    j["all_day"] = e.all_day;
    j["my_response"] = e.my_response;
    j["transparency"] = e.transparency;
    j["is_online_meeting"] = e.is_online_meeting;
}

CalendarFilters filters_from_settings(const std::vector<std::pair<std::string, std::string>>& settings) {
    auto first = [&](std::string_view key) -> std::optional<std::string> {
        for (const auto& [k, v] : settings)
            if (k == key) return v;
        return std::nullopt;
    };
    CalendarFilters f;
    f.hide_all_day = flag_value(first("calendar_hide_all_day"));
    f.hide_declined = flag_value(first("calendar_hide_declined"));
    f.hide_free = flag_value(first("calendar_hide_free"));
    f.show_tentative = flag_value(first("calendar_show_tentative"));
    f.min_minutes = minutes_value(first("calendar_min_minutes"));
    return f;
}

Result<CalendarFilters> load_filters_impl(db::Pool& pool) {
    std::vector<std::pair<std::string, std::string>> settings;
    ZK_TRY(pool.for_each(kCalendarSettings, {}, [&settings](const db::Row& row) -> Status {
        ZK_TRY_ASSIGN(auto key, column_text(row, "key"));
        ZK_TRY_ASSIGN(auto value, column_text(row, "value"));
        settings.emplace_back(std::move(key), std::move(value));
        return ok_status();
    }));
    return filters_from_settings(settings);
}

Result<std::vector<CalendarEventView>> events_range_impl(db::Pool& pool, const std::string& date_from,
                                                         const std::string& date_to, const CalendarFilters& f) {
    std::vector<CalendarEventView> out;
    std::vector<db::Value> params = {date_from,
                                     date_to,
                                     std::int64_t{f.hide_all_day},
                                     std::int64_t{f.hide_declined},
                                     std::int64_t{f.hide_free},
                                     std::int64_t{f.show_tentative},
                                     saturating_times_60(f.min_minutes)};
    ZK_TRY(pool.for_each(kRangeQuery, params, [&out](const db::Row& row) -> Status {
        ZK_TRY_ASSIGN(auto e, read_event_view(row));
        out.push_back(std::move(e));
        return ok_status();
    }));
    return out;
}

bool claim_calendar_pass(state::Guarded<MonotonicStamp>& last_pass, std::chrono::steady_clock::time_point now) {
    return last_pass.with([&](MonotonicStamp& last) {
        // Whole seconds since the last start, never below zero.
        bool due = !last || (now > *last && std::chrono::floor<std::chrono::seconds>(now - *last) >= kPassInterval);
        if (due) last = now;
        return due;
    });
}

void calendar_sync_pass(Context& ctx) {
    // Every due account; failures are recorded on the accounts themselves.
    (void)calendar::sync_all(ctx.state);
}

void offer_calendar_pass(const Context& ctx, CalendarSyncPass pass, std::chrono::steady_clock::time_point now) {
    if (!ctx.state || !ctx.runtime) return;
    Context task_ctx = ctx;
    ctx.runtime->spawn([task_ctx, pass = std::move(pass), now]() mutable {
        if (!claim_calendar_pass(task_ctx.state->last_calendar_sync, now)) return;
        if (pass) pass(task_ctx);
        if (task_ctx.desktop) task_ctx.desktop->emit(kCalendarSyncedEvent, nullptr);
    });
}

Result<std::vector<CalendarEventView>> calendar_events_range(Context& ctx, std::string date_from,
                                                             std::string date_to) {
    // Offered before anything is read or checked: every call that reaches the
    // body gives the background pass its chance.
    offer_calendar_pass(ctx, calendar_sync_pass);
    ZK_TRY_ASSIGN(auto filters, load_filters_impl(*ctx.state->pool));
    if (!datetime::parse_date(date_from).ok()) return err("Invalid date: " + date_from);
    if (!datetime::parse_date(date_to).ok()) return err("Invalid date: " + date_to);
    return events_range_impl(*ctx.state->pool, date_from, date_to, filters);
}

}  // namespace zentik::commands
