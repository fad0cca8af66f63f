#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datetime/datetime.hpp"
#include "db/migration_fixes.hpp"
#include "db/setting_keys.hpp"

namespace zentik::db::fixes {

namespace dt = zentik::datetime;

namespace {

// Both selections name the partial index's own condition, so that index
// (zero-offset rows only, by last change) answers them without a scan.
constexpr std::string_view kZeroOffsetCondition = "(started_at LIKE '%+00:00' OR started_at LIKE '%Z')";
constexpr std::string_view kReadCheck = "SELECT value FROM settings WHERE key = ?1";
constexpr std::string_view kWriteCheck =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// What the last pass left behind: the zone it wrote for and when it began
// (SQLite's UTC text). Stored as "<zone>\n<stamp>".
struct Checked {
    std::string zone;
    std::string since;
};

std::optional<Checked> read_checked(Pool& pool) {
    auto row = pool.query_one(kReadCheck, {std::string(setting_keys::kZeroOffsetStartsChecked)});
    if (!row.ok() || !*row) return std::nullopt;
    const std::string value = (*row)->text("value");
    const auto cut = value.find('\n');
    if (cut == std::string::npos) return std::nullopt;
    return Checked{value.substr(0, cut), value.substr(cut + 1)};
}

// The start in the zone's own offset, or none when it stays as written: it
// does not parse, or the zone's offset then held seconds (RFC 3339 offsets
// hold none: a historical offset such as +01:19:32 could not be written
// without moving the instant).
std::optional<std::string> local_form(const std::string& started_at, const date::time_zone* zone) {
    auto parsed = dt::parse_rfc3339(started_at);
    if (!parsed.ok()) return std::nullopt;
    try {
        const auto info = zone->get_info(std::chrono::floor<std::chrono::seconds>(parsed->utc));
        if (info.offset.count() % 60 != 0) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return dt::format_rfc3339(parsed->utc, zone);
}

bool has_zero_offset(std::string_view text) {
    if (text.empty()) return false;
    if (text.back() == 'Z' || text.back() == 'z') return true;
    return text.size() >= 6 && text.substr(text.size() - 6) == "+00:00";
}

}  // namespace

Status rewrite_zero_offset_starts(Pool& pool) {
    const date::time_zone* zone = dt::local_zone();
    if (!zone) return ok_status();
    const std::string zone_name(zone->name());

    // Starts that keep a zero offset after a pass (those of a zone at zero
    // offset, such as UTC or London in winter, and starts that do not parse)
    // are already in their final form for that zone: a later start in the
    // same zone looks only at rows written or edited since that pass began.
    // Every writer of a start renews updated_at; this pass does not.
    std::string sql = "SELECT id, started_at, started_date FROM worklogs WHERE ";
    sql += kZeroOffsetCondition;
    std::vector<Value> params;
    // Taken before the selection: a row written after it is selected next time.
    ZK_TRY_ASSIGN(auto now, pool.query_one("SELECT datetime('now') AS now"));
    const auto checked = read_checked(pool);
    if (checked && checked->zone == zone_name) {
        sql += " AND updated_at >= ?1";
        params.emplace_back(checked->since);
    }
    ZK_TRY_ASSIGN(auto rows, pool.query(sql, params));
    if (rows.empty()) return ok_status();

    // Only rows whose start text or listed day changes are written, all in
    // one transaction. The listed day is the start's calendar date in this
    // zone, as every writer of a start sets it: a start written under another
    // zone moves to another day with its new text, and so may a start whose
    // text stays (written as "+00:00" under a zone east of it, read now in
    // London in winter, or kept as written for an offset with seconds).
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    bool zero_offsets_stay = false;
    for (const Row& row : rows) {
        const std::string started_at = row.text("started_at");
        const auto id = row.int64("id");
        auto parsed = dt::parse_rfc3339(started_at);
        if (!parsed.ok()) {
            zero_offsets_stay = true;
            continue;
        }
        const std::string day = dt::format_date(dt::local_date(parsed->utc, zone));
        const bool day_changes = row.opt_text("started_date") != day;
        auto local = local_form(started_at, zone);
        // A row that cannot be written keeps its start; the others go on.
        if (!local || *local == started_at) {
            zero_offsets_stay = true;
            if (day_changes) (void)tx.conn().execute("UPDATE worklogs SET started_date = ?1 WHERE id = ?2", {day, id});
            continue;
        }
        if (has_zero_offset(*local)) zero_offsets_stay = true;
        (void)tx.conn().execute("UPDATE worklogs SET started_at = ?1, started_date = ?2 WHERE id = ?3",
                                {*local, day, id});
    }
    if (zero_offsets_stay) {
        const std::string value = zone_name + "\n" + (now ? now->text("now") : std::string());
        ZK_TRY(tx.conn().execute(kWriteCheck, {std::string(setting_keys::kZeroOffsetStartsChecked), value}));
    }
    return tx.commit();
}

Status fill_started_dates(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query("SELECT id, started_at FROM worklogs WHERE started_date IS NULL"));
    const date::time_zone* zone = dt::local_zone();
    if (!zone || rows.empty()) return ok_status();
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    for (const Row& row : rows) {
        auto parsed = dt::parse_rfc3339(row.text("started_at"));
        if (!parsed.ok()) continue;  // stays NULL; tried again at the next start
        std::string day = dt::format_date(dt::local_date(parsed->utc, zone));
        (void)tx.conn().execute("UPDATE worklogs SET started_date = ?1 WHERE id = ?2", {day, row.int64("id")});
    }
    return tx.commit();
}

Status drop_duplicate_jira_ids(Pool& pool) {
    // Once the unique index exists no two rows can share a Jira id, and the
    // grouping below would read the whole table at every start for nothing.
    ZK_TRY_ASSIGN(auto guarded, pool.query_one("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                                               "'idx_worklogs_jira_id_unique'"));
    if (guarded) return ok_status();
    auto r = pool.execute(
        "DELETE FROM worklogs WHERE jira_worklog_id IS NOT NULL AND id NOT IN (SELECT MIN(id) FROM worklogs "
        "WHERE jira_worklog_id IS NOT NULL GROUP BY jira_worklog_id)");
    if (!r.ok()) return std::move(r).take_error();
    return ok_status();
}

}  // namespace zentik::db::fixes
