/*
 * Serves the undecided meetings of a range of days from the local database and keeps that data
 * fresh in the background. Each range request first offers a sync pass to the runtime, then loads
 * the filters from the settings, checks the dates and queries, without waiting for the pass. The
 * task claims the shared last-pass stamp before it syncs, so frequent requests start few passes,
 * and afterwards emits an event to the desktop. The text variant takes the same list and writes it
 * straight to JSON.
 */
#include "commands/calendar_events.hpp"

#include "common/utf8.hpp"

#include "calendar/sync.hpp"

#include <charconv>
#include <limits>
#include <string_view>

#include "commands/events.hpp"
#include "datetime/datetime.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"

namespace zentik::commands {

namespace {

// The shortest time between the starts of two passes, not between the end of one and the start of
// the next.
constexpr auto kPassInterval = std::chrono::seconds(300);

// Only "false" and "0" turn a filter off; FALSE, no, off and an empty value do
// not. The settings tab reads "0" as on and "12abc" as 12; it only ever writes
// "true", "false" and plain numbers, so the two readings differ only for values
// written by something else.
bool flag_value(const std::optional<std::string>& raw) {
    // A missing setting counts as on, so by default all-day, declined and free meetings are hidden
    // and tentative ones are shown.
    if (!raw) return true;
    std::string_view v = utf8::trim(*raw);
    return !(v == "false" || v == "0");
}

// Decimal with one optional sign; anything else, or a negative value, gives 5.
std::int64_t minutes_value(const std::optional<std::string>& raw) {
    constexpr std::int64_t kDefault = 5;
    if (!raw) return kDefault;
    // After trimming, " 15 " gives 15, "+7" gives 7 and "-0" gives 0, while "-3", "1.5" and "7
    // min" fall back to 5.
    std::string_view v = utf8::trim(*raw);
    if (v.empty()) return kDefault;
    bool negative = false;
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        // The sign is taken off by hand because from_chars accepts no plus sign, and no minus for
        // an unsigned type. A second sign, as in "--5", then fails the digit check.
        v.remove_prefix(1);
    }
    if (v.empty()) return kDefault;
    for (char c : v)
        if (c < '0' || c > '9') return kDefault;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude);
    // The text is all digits by now, so this catches a number too large for 64 unsigned bits.
    if (ec != std::errc() || end != v.data() + v.size()) return kDefault;
    if (negative) return magnitude == 0 ? 0 : kDefault;
    // Values from 9223372036854775808 up to the unsigned maximum parse well but do not fit the
    // signed result.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kDefault;
    return static_cast<std::int64_t>(magnitude);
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

// Repeats the field list of to_json above, so a field added, renamed or dropped there must change
// here too, or the two forms of the reply drift apart.
void write_event(json::Writer& w, const CalendarEventView& e) {
    w.begin_object();
    w.member("id", e.id);
    w.member("account_id", e.account_id);
    w.member("provider", e.provider);
    w.member("calendar_name", e.calendar_name);
    w.member_or_null("calendar_color", e.calendar_color);
    w.member("external_id", e.external_id);
    w.member_or_null("series_id", e.series_id);
    w.member("title", e.title);
    w.member("text_snippet", e.text_snippet);
    w.member("starts_at", e.starts_at);
    w.member("ends_at", e.ends_at);
    w.member_bool("all_day", e.all_day);
    w.member("my_response", e.my_response);
    w.member("transparency", e.transparency);
    w.member_bool("is_online_meeting", e.is_online_meeting);
    w.end_object();
}

CalendarFilters filters_from_settings(const std::vector<std::pair<std::string, std::string>>& settings) {
    auto first = [&](std::string_view key) -> std::optional<std::string> {
        for (const auto& [k, v] : settings)
            if (k == key) return v;
        return std::nullopt;
    };
    CalendarFilters f;
    f.hide_all_day = flag_value(first(setting_keys::kCalendarHideAllDay));
    f.hide_declined = flag_value(first(setting_keys::kCalendarHideDeclined));
    f.hide_free = flag_value(first(setting_keys::kCalendarHideFree));
    f.show_tentative = flag_value(first(setting_keys::kCalendarShowTentative));
    f.min_minutes = minutes_value(first(setting_keys::kCalendarMinMinutes));
    return f;
}

Result<CalendarFilters> load_filters_impl(db::Pool& pool) {
    ZK_TRY_ASSIGN(auto settings, db::settings::calendar_entries(pool));
    return filters_from_settings(settings);
}

// The test and the update share one lock, so of two tasks arriving together only one gets the
// pass. With a last start at 1000 s, 1299.9 s is 299 whole seconds later and not due, while 1300 s
// is. The stamp is set before the pass runs, so a failed pass also waits out the interval.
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

// The context is copied because the task may outlive the caller's reference. The time is the
// moment of the offer, not the moment the task gets to run.
void offer_calendar_pass(const Context& ctx, CalendarSyncPass pass, std::chrono::steady_clock::time_point now) {
    if (!ctx.state || !ctx.runtime) return;
    Context task_ctx = ctx;
    ctx.runtime->spawn([task_ctx, pass = std::move(pass), now]() mutable {
        if (!claim_calendar_pass(task_ctx.state->last_calendar_sync, now)) return;
        if (pass) pass(task_ctx);
        // Sent after the pass, so a window that reads again sees what it stored. Such a read
        // offers another pass, which the claim turns down until the interval is over; without that
        // the two would feed each other.
        if (task_ctx.desktop) task_ctx.desktop->emit(kCalendarSynced, nullptr);
    });
}

Result<std::vector<CalendarEventView>> calendar_events_range(Context& ctx, std::string date_from, std::string date_to) {
    // Offered before anything is read or checked: every call that reaches the
    // body gives the background pass its chance.
    offer_calendar_pass(ctx, calendar_sync_pass);
    ZK_TRY_ASSIGN(auto filters, load_filters_impl(*ctx.state->pool));
    if (!datetime::parse_date(date_from).ok()) return err("Invalid date: " + date_from);
    if (!datetime::parse_date(date_to).ok()) return err("Invalid date: " + date_to);
    ZK_TRY_ASSIGN(auto events, db::calendar::pending_events(*ctx.state->pool, date_from, date_to, filters));
    std::vector<CalendarEventView> out;
    out.reserve(events.size());
    for (auto& e : events) out.push_back(CalendarEventView{std::move(e)});
    return out;
}

Result<json::Rendered> calendar_events_range_text(Context& ctx, std::string date_from, std::string date_to) {
    ZK_TRY_ASSIGN(auto events, calendar_events_range(ctx, std::move(date_from), std::move(date_to)));
    json::Rendered out;
    // A starting size only: 10 events reserve 3842 bytes, and the string grows if they need more.
    out.text.reserve(events.size() * 384 + 2);
    json::Writer w(out.text);
    w.begin_array();
    for (const auto& e : events) write_event(w, e);
    w.end_array();
    return out;
}

}  // namespace zentik::commands
