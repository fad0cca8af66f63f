#include <chrono>
#include <exception>

#include "datetime/datetime.hpp"
#include "db/migration_fixes.hpp"

namespace zentik::db::fixes {

namespace dt = zentik::datetime;

Status rewrite_zero_offset_starts(Pool& pool) {
    // LIKE ignores ASCII case, so a lower-case "z" ending is found too.
    ZK_TRY_ASSIGN(auto rows, pool.query("SELECT id, started_at FROM worklogs "
                                        "WHERE started_at LIKE '%+00:00' OR started_at LIKE '%Z'"));
    const date::time_zone* zone = dt::local_zone();
    if (!zone) return ok_status();
    for (const Row& row : rows) {
        auto parsed = dt::parse_rfc3339(row.text("started_at"));
        if (!parsed.ok()) continue;
        // RFC 3339 offsets hold no seconds: a historical offset such as
        // +01:19:32 could not be written without moving the instant, so such
        // a start keeps its "Z" form.
        try {
            const auto info = zone->get_info(std::chrono::floor<std::chrono::seconds>(parsed->utc));
            if (info.offset.count() % 60 != 0) continue;
        } catch (const std::exception&) {
            continue;
        }
        std::string local = dt::format_rfc3339(parsed->utc, zone);
        (void)pool.execute("UPDATE worklogs SET started_at = ?1 WHERE id = ?2", {local, row.int64("id")});
    }
    return ok_status();
}

Status fill_started_dates(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query("SELECT id, started_at FROM worklogs WHERE started_date IS NULL"));
    const date::time_zone* zone = dt::local_zone();
    if (!zone) return ok_status();
    for (const Row& row : rows) {
        auto parsed = dt::parse_rfc3339(row.text("started_at"));
        if (!parsed.ok()) continue;  // stays NULL; tried again at the next start
        std::string day = dt::format_date(dt::local_date(parsed->utc, zone));
        (void)pool.execute("UPDATE worklogs SET started_date = ?1 WHERE id = ?2", {day, row.int64("id")});
    }
    return ok_status();
}

}  // namespace zentik::db::fixes
