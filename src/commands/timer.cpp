#include "commands/timer.hpp"

#include <algorithm>
#include <utility>

#include "db/timer.hpp"

namespace zentik::commands {

namespace {

bool is_running(const db::timer::ActiveTimer& s) { return !s.is_paused && s.started_at.has_value(); }
// A row that says it runs but has no start: only damaged data looks like this.
bool is_broken(const db::timer::ActiveTimer& s) { return !s.is_paused && !s.started_at.has_value(); }

// The start of a new segment: the local clock as RFC 3339 with the local offset.
std::string now_text(const datetime::Clock& clock) { return datetime::format_rfc3339(clock.now(), clock.zone()); }

// A segment's start: RFC 3339 as the timer writes it, or SQLite's own UTC form
// (as `datetime('now')` wrote it in timers of an earlier version).
Result<datetime::OffsetTime> parse_start(const std::string& text) {
    auto r = datetime::parse_rfc3339_or_sqlite(text);
    if (!r.ok()) return reworded(std::move(r).take_error(), invalid_started_at);
    return r;
}

Result<datetime::SysTime> parse_end(const std::string& text) {
    auto r = datetime::parse_rfc3339(text);
    if (!r.ok()) return prefixed("Invalid end: ", std::move(r).take_error());
    return r->utc;
}

// Runs a command body inside one write transaction: commits only when the
// body succeeded; otherwise the transaction is dropped and rolls back, taking
// any worklog it saved with it.
template <class Fn>
auto in_write_tx(Context& ctx, Fn&& body) -> decltype(body(std::declval<db::Connection&>())) {
    auto tx = ctx.state->pool->write_tx();
    if (!tx.ok()) return std::move(tx).take_error();
    auto result = body(tx->conn());
    if (!result.ok()) return result;
    ZK_TRY(tx->commit());
    return result;
}

}  // namespace

Result<std::optional<TimerState>> get_state_on(db::Connection& conn) {
    ZK_TRY_ASSIGN(auto row, db::timer::read(conn));
    if (!row) return std::optional<TimerState>{};
    return std::optional<TimerState>(TimerState{std::move(*row)});
}

Result<StoppedWorklog> close_running_segment(db::Connection& conn, const date::time_zone* zone,
                                             const std::string& issue_key, const std::string& started_at,
                                             const std::string& description, datetime::SysTime end) {
    auto start = parse_start(started_at);
    if (!start.ok()) {
        // A start that cannot be read must never hold the timer up: the
        // stretch is kept "error" with its text, filed under the day it
        // ended, for the user to mend; its length is unknown, so 0.
        const std::string day = datetime::format_date(datetime::local_date(end, zone));
        ZK_TRY_ASSIGN(auto id, db::worklogs::insert_with_error(conn, {issue_key, started_at, day, 0, description},
                                                               start.error(), start.code()));
        return StoppedWorklog{id, issue_key, 0};
    }
    // The worklog keeps the start as written and is filed under the day it
    // reads; a start in SQLite's form is written as the timer writes one (in
    // the local offset), so the worklog can be pushed.
    std::string written = started_at;
    std::string day = filing_day(*start, zone);
    if (!datetime::parse_rfc3339(started_at).ok()) {
        written = datetime::format_rfc3339(start->utc, zone);
        day = datetime::format_date(datetime::local_date(start->utc, zone));
    }
    std::int64_t duration = std::max<std::int64_t>(0, whole_seconds_between(start->utc, end));
    ZK_TRY_ASSIGN(auto id, db::worklogs::insert_pending(conn, {issue_key, written, day, duration, description}));
    return StoppedWorklog{id, issue_key, duration};
}

namespace {

// A timer row whose columns do not read must never hold the timer up either:
// what can be read of it is kept "error" with the reason, for the user to
// mend (a start that reads keeps its length up to `end`, one that does not
// gets 0 and the day it ended), and the row is cleared. A row without a
// start has no stretch open: its earlier ones were saved as they ended.
Result<std::optional<StoppedWorklog>> clear_damaged(db::Connection& conn, const date::time_zone* zone,
                                                    const db::timer::DamagedTimer& row, datetime::SysTime end) {
    std::optional<StoppedWorklog> saved;
    if (row.started_at) {
        auto start = parse_start(*row.started_at);
        std::string day =
            start.ok() ? filing_day(*start, zone) : datetime::format_date(datetime::local_date(end, zone));
        std::int64_t duration = start.ok() ? std::max<std::int64_t>(0, whole_seconds_between(start->utc, end)) : 0;
        ZK_TRY_ASSIGN(auto id, db::worklogs::insert_with_error(
                                   conn, {row.issue_key, *row.started_at, day, duration, row.description},
                                   row.reason.message, row.reason.code));
        saved = StoppedWorklog{id, row.issue_key, duration};
    }
    ZK_TRY(db::timer::remove(conn));
    return saved;
}

}  // namespace

Result<TimerState> start_on(db::Connection& conn, const datetime::Clock& clock, const std::string& issue_key) {
    ZK_TRY_ASSIGN(auto stored, db::timer::read_or_damaged(conn));
    if (stored.damaged) ZK_TRY(clear_damaged(conn, clock.zone(), *stored.damaged, clock.now()));
    if (auto& state = stored.timer) {
        // A paused timer's segments were saved when it paused; only a running one has one open.
        if (is_running(*state)) {
            ZK_TRY(close_running_segment(conn, clock.zone(), state->issue_key, *state->started_at, state->description,
                                         clock.now()));
        }
        ZK_TRY(db::timer::remove(conn));
    }
    std::string started = now_text(clock);
    ZK_TRY(db::timer::insert_running(conn, issue_key, started));
    return TimerState{{issue_key, started, false, "", 0}};
}

Result<TimerState> pause_on(db::Connection& conn, const datetime::Clock& clock) {
    ZK_TRY_ASSIGN(auto state, get_state_on(conn));
    if (!state) return err(kNoActiveTimer);
    if (state->is_paused) return err(kTimerAlreadyPaused);
    if (is_broken(*state)) return err(kRunningWithoutStart);
    ZK_TRY_ASSIGN(auto saved, close_running_segment(conn, clock.zone(), state->issue_key, *state->started_at,
                                                    state->description, clock.now()));
    std::int64_t prior = datetime::saturating_add(state->prior_segments_secs, saved.duration_seconds);
    ZK_TRY(db::timer::pause(conn, prior));
    return TimerState{{state->issue_key, std::nullopt, true, state->description, prior}};
}

Result<TimerState> resume_on(db::Connection& conn, const datetime::Clock& clock) {
    ZK_TRY_ASSIGN(auto state, get_state_on(conn));
    if (!state) return err(kNoActiveTimer);
    if (!state->is_paused) return err(kTimerNotPaused);
    std::string started = now_text(clock);
    ZK_TRY(db::timer::resume(conn, started));
    return TimerState{{state->issue_key, started, false, state->description, state->prior_segments_secs}};
}

Result<std::optional<StoppedWorklog>> stop_on(db::Connection& conn, const datetime::Clock& clock) {
    ZK_TRY_ASSIGN(auto stored, db::timer::read_or_damaged(conn));
    if (stored.damaged) return clear_damaged(conn, clock.zone(), *stored.damaged, clock.now());
    auto& state = stored.timer;
    if (!state) return std::optional<StoppedWorklog>{};
    if (state->is_paused) {
        ZK_TRY(db::timer::remove(conn));
        return std::optional<StoppedWorklog>{};
    }
    if (is_broken(*state)) return err(kRunningWithoutStart);
    ZK_TRY_ASSIGN(auto saved, close_running_segment(conn, clock.zone(), state->issue_key, *state->started_at,
                                                    state->description, clock.now()));
    ZK_TRY(db::timer::remove(conn));
    return std::optional<StoppedWorklog>(std::move(saved));
}

Result<std::optional<StoppedWorklog>> stop_at_on(db::Connection& conn, const datetime::Clock& clock,
                                                 const std::string& end) {
    ZK_TRY_ASSIGN(auto stored, db::timer::read_or_damaged(conn));
    if (stored.damaged) {
        ZK_TRY_ASSIGN(auto requested, parse_end(end));
        return clear_damaged(conn, clock.zone(), *stored.damaged, std::min(requested, clock.now()));
    }
    auto& state = stored.timer;
    if (!state) return std::optional<StoppedWorklog>{};
    if (state->is_paused) {
        // Nothing runs, so the end is not even read.
        ZK_TRY(db::timer::remove(conn));
        return std::optional<StoppedWorklog>{};
    }
    if (is_broken(*state)) return err(kRunningWithoutStart);
    ZK_TRY_ASSIGN(auto requested, parse_end(end));
    // An end in the future counts as now.
    datetime::SysTime stop = std::min(requested, clock.now());
    auto start = parse_start(*state->started_at);
    std::optional<StoppedWorklog> saved;
    // A start that cannot be read is closed all the same (kept "error").
    if (!start.ok() || stop > start->utc) {
        ZK_TRY_ASSIGN(saved, close_running_segment(conn, clock.zone(), state->issue_key, *state->started_at,
                                                   state->description, stop));
    }
    ZK_TRY(db::timer::remove(conn));
    return saved;
}

Result<TimerState> split_idle_on(db::Connection& conn, const datetime::Clock& clock, const std::string& end) {
    ZK_TRY_ASSIGN(auto state, get_state_on(conn));
    if (!state) return err(kNoActiveTimer);
    if (state->is_paused) return err(kTimerPaused);
    if (is_broken(*state)) return err(kRunningWithoutStart);
    const datetime::SysTime now = clock.now();
    ZK_TRY_ASSIGN(auto idle_from, parse_end(end));
    datetime::SysTime stop = std::min(idle_from, now);
    auto start = parse_start(*state->started_at);
    std::int64_t prior = state->prior_segments_secs;
    // A start that cannot be read is closed all the same (kept "error").
    if (!start.ok() || stop > start->utc) {
        ZK_TRY_ASSIGN(auto saved, close_running_segment(conn, clock.zone(), state->issue_key, *state->started_at,
                                                        state->description, stop));
        prior = datetime::saturating_add(prior, saved.duration_seconds);
    }
    // The idle stretch between the end and now is dropped: neither saved nor counted.
    std::string started = datetime::format_rfc3339(now, clock.zone());
    ZK_TRY(db::timer::restart_segment(conn, started, prior));
    return TimerState{{state->issue_key, started, false, state->description, prior}};
}

Result<std::optional<TimerState>> timer_get_state(Context& ctx) {
    ZK_TRY_ASSIGN(auto conn, ctx.state->pool->acquire());
    return get_state_on(*conn);
}

Result<TimerState> timer_start(Context& ctx, std::string issue_key) {
    const auto& clock = *ctx.state->clock;
    return in_write_tx(ctx, [&](db::Connection& c) { return start_on(c, clock, issue_key); });
}

Result<TimerState> timer_pause(Context& ctx) {
    const auto& clock = *ctx.state->clock;
    return in_write_tx(ctx, [&](db::Connection& c) { return pause_on(c, clock); });
}

Result<TimerState> timer_resume(Context& ctx) {
    const auto& clock = *ctx.state->clock;
    return in_write_tx(ctx, [&](db::Connection& c) { return resume_on(c, clock); });
}

Result<std::optional<StoppedWorklog>> timer_stop(Context& ctx) {
    const auto& clock = *ctx.state->clock;
    return in_write_tx(ctx, [&](db::Connection& c) { return stop_on(c, clock); });
}

Result<std::optional<StoppedWorklog>> timer_stop_at(Context& ctx, std::string end) {
    const auto& clock = *ctx.state->clock;
    return in_write_tx(ctx, [&](db::Connection& c) { return stop_at_on(c, clock, end); });
}

Result<TimerState> timer_split_idle(Context& ctx, std::string end) {
    const auto& clock = *ctx.state->clock;
    return in_write_tx(ctx, [&](db::Connection& c) { return split_idle_on(c, clock, end); });
}

Status timer_update_description(Context& ctx, std::string description, std::string issue_key,
                                std::optional<std::string> started_at) {
    ZK_TRY(check_note_length(description));
    ZK_TRY_ASSIGN(auto saved, db::timer::set_description(*ctx.state->pool, description, issue_key, started_at));
    // A save that arrives after its timer stopped, paused or was replaced must
    // not land on another timer or another stretch of this one.
    if (!saved) return err(ErrorCode::invalid_args, kNoteTimerChanged);
    return ok_status();
}

Status get_idle_seconds(Context&) { return ok_status(); }

}  // namespace zentik::commands
