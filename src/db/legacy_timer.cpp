#include <chrono>
#include <optional>
#include <string>

#include "datetime/datetime.hpp"
#include "db/migration_fixes.hpp"
#include "db/schema.hpp"
#include "db/worklogs.hpp"

namespace zentik::db::fixes {

namespace {

namespace dt = zentik::datetime;

struct LegacyTimer {
    std::string issue_key;
    std::string started_at;
    std::int64_t accumulated_secs = 0;
    std::int64_t is_paused = 0;
    std::string description;
};

// Any failure, a missing row or a NULL where a value is needed means "no timer".
std::optional<LegacyTimer> read_legacy_timer(Connection& conn) {
    auto row = conn.query_one("SELECT issue_key, started_at, accumulated_secs, is_paused, COALESCE(description, '') "
                              "FROM active_timer WHERE id = 1");
    if (!row.ok() || !row->has_value()) return std::nullopt;
    const Row& r = **row;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::holds_alternative<std::nullptr_t>(r.at(i))) return std::nullopt;
    auto as_text = [](const Value& v) -> std::optional<std::string> {
        if (const auto* s = std::get_if<std::string>(&v)) return *s;
        return std::nullopt;
    };
    auto as_int = [](const Value& v) -> std::optional<std::int64_t> {
        if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
        return std::nullopt;
    };
    auto issue = as_text(r.at(0));
    auto started = as_text(r.at(1));
    auto accumulated = as_int(r.at(2));
    auto paused = as_int(r.at(3));
    auto description = as_text(r.at(4));
    if (!issue || !started || !accumulated || !paused || !description) return std::nullopt;
    return LegacyTimer{*issue, *started, *accumulated, *paused, *description};
}

// How a legacy start is carried over. A start in SQLite's own UTC form (what
// `datetime('now')` writes) is a well-defined instant: it is written as the
// timer writes starts, in the local offset. One that cannot be read at all
// is kept as it is, and its stretch is saved "error" with the reason.
struct CarriedStart {
    std::string text;
    std::string day;                  // the day its worklog is filed under
    std::optional<Error> unreadable;  // the reason, "Invalid started_at: …"
};

CarriedStart carry_start(const std::string& started_at) {
    const date::time_zone* zone = dt::local_zone();
    auto rfc = dt::parse_rfc3339(started_at);
    if (rfc.ok()) return {started_at, dt::format_date(dt::local_date(rfc->utc, zone)), std::nullopt};
    auto sqlite = dt::parse_rfc3339_or_sqlite(started_at);
    if (sqlite.ok())
        return {dt::format_rfc3339(sqlite->utc, zone), dt::format_date(dt::local_date(sqlite->utc, zone)),
                std::nullopt};
    // Filed under the day it was found, never under a day it cannot name.
    const dt::SysTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    Error e = std::move(rfc).take_error();
    e.message = "Invalid started_at: " + e.message;
    return {started_at, dt::format_date(dt::local_date(now, zone)), std::move(e)};
}

// A running timer left by an earlier rebuild with its start in SQLite's form
// is written in RFC 3339, so the timer, the interface and the push read it.
// Nothing to do, or a failure, leaves the row as it is.
void repair_sqlite_start(Pool& pool) {
    auto row = pool.query_one("SELECT started_at FROM active_timer WHERE id = 1 AND started_at IS NOT NULL");
    if (!row.ok() || !*row) return;
    auto started = (*row)->opt_text("started_at");
    if (!started || dt::parse_rfc3339(*started).ok() || !dt::parse_rfc3339_or_sqlite(*started).ok()) return;
    (void)pool.execute("UPDATE active_timer SET started_at = ?1 WHERE id = 1 AND started_at = ?2",
                       {carry_start(*started).text, *started});
}

}  // namespace

Status rebuild_legacy_timer(Pool& pool) {
    auto legacy = pool.query(
        "SELECT name FROM pragma_table_info('active_timer') WHERE name IN ('accumulated_secs', 'paused_at')");
    if (!legacy.ok() || legacy->empty()) {
        (void)pool.execute("DROP TABLE IF EXISTS active_timer_new");
        repair_sqlite_start(pool);
        return ok_status();
    }

    // The worklog and the rebuild commit together: if the rebuild fails the
    // legacy table stays and no worklog was added, so the next start cannot
    // save the same time twice. Running timers keep their accumulated time too.
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    std::optional<LegacyTimer> timer = read_legacy_timer(tx.conn());
    std::optional<CarriedStart> start;
    if (timer) start = carry_start(timer->started_at);
    if (timer && timer->accumulated_secs > 0) {
        const worklogs::NewWorklog saved{timer->issue_key, start->text, start->day, timer->accumulated_secs,
                                         timer->description};
        ZK_TRY_ASSIGN(auto id, worklogs::insert_pending(tx.conn(), saved));
        // This runs before the error code column exists: the text alone.
        if (start->unreadable)
            ZK_TRY(tx->execute("UPDATE worklogs SET sync_status = 'error', sync_error = ?1 WHERE id = ?2",
                               {start->unreadable->message, id}));
    }
    ZK_TRY(tx->execute("DROP TABLE IF EXISTS active_timer_new"));
    ZK_TRY(tx->execute(schema::kActiveTimerNew));
    ZK_TRY(tx->execute(
        "INSERT INTO active_timer_new (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
        "SELECT id, issue_key, CASE WHEN is_paused = 1 THEN NULL ELSE started_at END, is_paused, "
        "COALESCE(description, ''), 0 FROM active_timer"));
    if (start && start->text != timer->started_at)
        ZK_TRY(tx->execute("UPDATE active_timer_new SET started_at = ?1 WHERE id = 1 AND started_at IS NOT NULL",
                           {start->text}));
    ZK_TRY(tx->execute("DROP TABLE active_timer"));
    ZK_TRY(tx->execute("ALTER TABLE active_timer_new RENAME TO active_timer"));
    return tx.commit();
}

}  // namespace zentik::db::fixes
