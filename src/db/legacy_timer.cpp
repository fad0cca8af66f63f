#include <optional>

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

std::string local_day_or_epoch(const std::string& started_at) {
    auto parsed = dt::parse_rfc3339(started_at);
    const date::time_zone* zone = dt::local_zone();
    if (!parsed.ok() || !zone) return "1970-01-01";
    return dt::format_date(dt::local_date(parsed->utc, zone));
}

}  // namespace

Status rebuild_legacy_timer(Pool& pool) {
    auto legacy = pool.query(
        "SELECT name FROM pragma_table_info('active_timer') WHERE name IN ('accumulated_secs', 'paused_at')");
    if (!legacy.ok() || legacy->empty()) {
        (void)pool.execute("DROP TABLE IF EXISTS active_timer_new");
        return ok_status();
    }

    // The worklog and the rebuild commit together: if the rebuild fails the
    // legacy table stays and no worklog was added, so the next start cannot
    // save the same time twice. Running timers keep their accumulated time too.
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    std::optional<LegacyTimer> timer = read_legacy_timer(tx.conn());
    if (timer && timer->accumulated_secs > 0) {
        ZK_TRY(worklogs::insert_pending(tx.conn(),
                                        {timer->issue_key, timer->started_at, local_day_or_epoch(timer->started_at),
                                         timer->accumulated_secs, timer->description}));
    }
    ZK_TRY(tx->execute("DROP TABLE IF EXISTS active_timer_new"));
    ZK_TRY(tx->execute(schema::kActiveTimerNew));
    ZK_TRY(tx->execute(
        "INSERT INTO active_timer_new (id, issue_key, started_at, is_paused, description, prior_segments_secs) "
        "SELECT id, issue_key, CASE WHEN is_paused = 1 THEN NULL ELSE started_at END, is_paused, "
        "COALESCE(description, ''), 0 FROM active_timer"));
    ZK_TRY(tx->execute("DROP TABLE active_timer"));
    ZK_TRY(tx->execute("ALTER TABLE active_timer_new RENAME TO active_timer"));
    return tx.commit();
}

}  // namespace zentik::db::fixes
