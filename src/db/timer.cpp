/*
 * Keeps the single active timer as the row with id 1 and moves it between running and paused.
 * While running, started_at marks the current segment and prior_segments_secs holds the time of
 * the earlier ones; pausing clears started_at. No elapsed time is computed here: callers work out
 * the new total and pass it in. Most writes take the caller's connection, so a read and the change
 * based on it can share a transaction.
 */
#include "db/timer.hpp"

#include "db/bind.hpp"
#include "db/columns.hpp"

namespace zentik::db::timer {

namespace {

constexpr std::string_view kRead =
    "SELECT issue_key, started_at, is_paused, description, prior_segments_secs FROM active_timer WHERE id = 1";
constexpr std::string_view kReadRunningPart = "SELECT started_at, is_paused FROM active_timer WHERE id = 1";
constexpr std::string_view kRemove = "DELETE FROM active_timer WHERE id = 1";
// There is no conflict clause, so this never overwrites a timer that is already stored; the old
// one has to be removed first.
constexpr std::string_view kInsertRunning =
    "INSERT INTO active_timer (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
    "VALUES (1, ?1, ?2, 0, '', 0)";
// The total is replaced, not added to: with 600 seconds stored and a segment of 300 just ended,
// the caller passes 900.
constexpr std::string_view kPause =
    "UPDATE active_timer SET started_at = NULL, is_paused = 1, prior_segments_secs = ?1 WHERE id = 1";
// prior_segments_secs is left alone, so the time gathered before the pause still counts beside the
// new segment.
constexpr std::string_view kResume = "UPDATE active_timer SET started_at = ?1, is_paused = 0 WHERE id = 1";
// is_paused is not touched, so this is for a timer that is running; a paused one would get a start
// and still be marked paused.
constexpr std::string_view kRestartSegment =
    "UPDATE active_timer SET started_at = ?1, prior_segments_secs = ?2 WHERE id = 1";
// IS, not =, compares the start, because a paused timer has NULL there and NULL = NULL is not true
// in SQL.
constexpr std::string_view kSetDescription =
    "UPDATE active_timer SET description = ?1 WHERE id = 1 AND issue_key = ?2 AND started_at IS ?3";

}  // namespace

namespace {

// Stops at the first column that cannot be read and returns its error, so a half-filled timer
// never gets out.
Result<ActiveTimer> decode(const Row& row) {
    ActiveTimer t;
    ZK_TRY_ASSIGN(t.issue_key, column_text(row, "issue_key"));
    ZK_TRY_ASSIGN(t.started_at, column_opt_text(row, "started_at"));
    ZK_TRY_ASSIGN(t.is_paused, column_bool(row, "is_paused"));
    ZK_TRY_ASSIGN(t.description, column_text(row, "description"));
    ZK_TRY_ASSIGN(t.prior_segments_secs, column_int(row, "prior_segments_secs"));
    return t;
}

}  // namespace

// Tells three outcomes apart: no row leaves both members empty, a readable row fills the timer,
// and an unreadable one fills the damaged part with the error and the texts that can still be
// shown or rescued. Only a failed query is an error of the call itself.
Result<StoredTimer> read_or_damaged(Connection& conn) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kRead));
    if (!row) return StoredTimer{};
    auto t = decode(*row);
    if (t.ok()) return StoredTimer{std::move(t).value(), std::nullopt};
    return StoredTimer{std::nullopt, DamagedTimer{std::move(t).take_error(), row->text("issue_key"),
                                                  row->opt_text("started_at"), row->text("description")}};
}

// For callers with no use for a damaged row's texts: the damage becomes an ordinary error.
Result<std::optional<ActiveTimer>> read(Connection& conn) {
    ZK_TRY_ASSIGN(auto stored, read_or_damaged(conn));
    if (stored.damaged) return std::move(stored.damaged->reason);
    return std::move(stored.timer);
}

// Decodes just two columns, so a bad value in another column, such as the seconds, does not make
// it fail.
Result<std::optional<RunningPart>> read_running_part(Connection& conn) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kReadRunningPart));
    if (!row) return std::optional<RunningPart>{};
    RunningPart p;
    ZK_TRY_ASSIGN(p.started_at, column_opt_text(*row, "started_at"));
    ZK_TRY_ASSIGN(p.is_paused, column_bool(*row, "is_paused"));
    return std::optional<RunningPart>(std::move(p));
}

Status insert_running(Connection& conn, const std::string& issue_key, const std::string& started_at) {
    return done(conn.execute(kInsertRunning, {issue_key, started_at}));
}

Status pause(Connection& conn, std::int64_t prior_segments_secs) {
    return done(conn.execute(kPause, {prior_segments_secs}));
}

Status resume(Connection& conn, const std::string& started_at) { return done(conn.execute(kResume, {started_at})); }

Status restart_segment(Connection& conn, const std::string& started_at, std::int64_t prior_segments_secs) {
    return done(conn.execute(kRestartSegment, {started_at, prior_segments_secs}));
}

// The issue key and start act as a check that the row is still the timer the caller saw. If it was
// paused, resumed, replaced or removed meanwhile, no row matches, nothing is written and the
// answer is false.
Result<bool> set_description(Pool& pool, const std::string& description, const std::string& issue_key,
                             const std::optional<std::string>& started_at) {
    // No start is bound as NULL, which lets the description of a paused timer be edited too.
    Value start = started_at ? Value(*started_at) : Value(nullptr);
    ZK_TRY_ASSIGN(auto changed, pool.execute(kSetDescription, {description, issue_key, start}));
    return changed > 0;
}

Status remove(Connection& conn) { return done(conn.execute(kRemove)); }

}  // namespace zentik::db::timer
