// The database half of an import: one write transaction that inserts,
// updates and, where the answer was complete, deletes.
#include <unordered_set>

#include "commands/jira_import.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr std::string_view kUpdateFromJira =
    "UPDATE worklogs SET started_at = ?1, started_date = ?2, duration_seconds = ?3, description = ?4, "
    "jira_updated_at = ?5, updated_at = datetime('now') WHERE jira_worklog_id = ?6 AND jira_updated_at IS ?7";
constexpr std::string_view kInsertFromJira =
    "INSERT OR IGNORE INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, "
    "sync_status, jira_worklog_id, jira_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'synced', ?6, ?7)";
constexpr std::string_view kDeletionCandidates =
    "SELECT id, issue_key, jira_worklog_id, started_at FROM worklogs WHERE sync_status = 'synced' AND "
    "jira_worklog_id IS NOT NULL AND started_date >= ?1 AND started_date <= ?2 AND updated_at < ?3";

bool within(date::year_month_day d, date::year_month_day from, date::year_month_day to) {
    return date::sys_days(from) <= date::sys_days(d) && date::sys_days(d) <= date::sys_days(to);
}

}  // namespace

Result<ReconcileCounts> reconcile_worklogs(const ReconcileInput& input, db::Pool& pool, const date::time_zone* zone,
                                           std::vector<std::string>& warnings) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    auto& conn = tx.conn();
    ReconcileCounts counts;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> failed;

    for (const auto& result : input.fetched) {
        if (!result.worklogs.ok()) {
            warnings.push_back("Failed to fetch worklogs for " + result.issue_key + ": " + result.worklogs.error());
            failed.insert(result.issue_key);
            continue;
        }
        for (const auto& w : result.worklogs->worklogs) {
            if (w.author.account_id != input.account_id) continue;
            auto started = datetime::parse_jira_started(w.started);
            if (!started.ok()) continue;
            const auto day = datetime::local_date(started->utc, zone);
            if (!within(day, input.range_start, input.range_end)) continue;
            seen.insert(w.id);

            const std::string started_at = datetime::format_rfc3339(started->utc, zone);
            const std::string started_date = datetime::format_date(day);
            const std::string description = jira::extract_adf_text(w.comment);

            auto known = input.local.find(w.id);
            if (known != input.local.end()) {
                if (known->second && *known->second == w.updated) {
                    ++counts.skipped;
                    continue;
                }
                const db::Value stored = known->second ? db::Value(*known->second) : db::Value(nullptr);
                ZK_TRY_ASSIGN(auto changed, conn.execute(kUpdateFromJira, {started_at, started_date,
                                                                           w.time_spent_seconds, description,
                                                                           w.updated, w.id, stored}));
                // Another writer changed the row since the map was read: leave it to them.
                if (changed == 1)
                    ++counts.updated;
                else
                    ++counts.skipped;
            } else {
                ZK_TRY_ASSIGN(auto inserted, conn.execute(kInsertFromJira, {result.issue_key, started_at, started_date,
                                                                            w.time_spent_seconds, description, w.id,
                                                                            w.updated}));
                if (inserted == 1)
                    ++counts.imported;
                else
                    ++counts.skipped;
            }
        }
    }

    if (input.deletions_allowed) {
        ZK_TRY_ASSIGN(auto candidates, conn.query(kDeletionCandidates, {input.window_start, input.window_end,
                                                                        input.deletion_cutoff}));
        for (const auto& row : candidates) {
            if (failed.count(row.text("issue_key"))) continue;
            auto started = datetime::parse_rfc3339(row.text("started_at"));
            if (!started.ok()) continue;
            if (!within(datetime::local_date(started->utc, zone), input.range_start, input.range_end)) continue;
            if (seen.count(row.text("jira_worklog_id"))) continue;
            ZK_TRY_ASSIGN(auto removed, conn.execute("DELETE FROM worklogs WHERE id = ?1", {row.int64("id")}));
            (void)removed;
            ++counts.deleted;
        }
    }

    ZK_TRY(tx.commit());
    return counts;
}

}  // namespace zentik::commands
