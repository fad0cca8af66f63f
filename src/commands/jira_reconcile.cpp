// The database half of an import: one write transaction that inserts,
// updates and, where the answer was complete, deletes.
#include <unordered_set>

#include "commands/jira_import.hpp"
#include "db/worklogs.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

namespace worklogs = db::worklogs;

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

            const worklogs::StoredValues values{w.time_spent_seconds, jira::extract_adf_text(w.comment),
                                                datetime::format_rfc3339(started->utc, zone),
                                                datetime::format_date(day)};

            auto known = input.local.find(w.id);
            if (known != input.local.end()) {
                if (known->second && *known->second == w.updated) {
                    ++counts.skipped;
                    continue;
                }
                ZK_TRY_ASSIGN(auto changed, worklogs::update_from_jira(conn, w.id, known->second, values, w.updated));
                // Another writer changed the row since the map was read: leave it to them.
                if (changed == 1)
                    ++counts.updated;
                else
                    ++counts.skipped;
            } else {
                ZK_TRY_ASSIGN(auto inserted,
                              worklogs::insert_from_jira(conn, result.issue_key, values, w.id, w.updated));
                if (inserted == 1)
                    ++counts.imported;
                else
                    ++counts.skipped;
            }
        }
    }

    if (input.deletions_allowed) {
        ZK_TRY_ASSIGN(auto candidates,
                      worklogs::synced_between(conn, input.window_start, input.window_end, input.deletion_cutoff));
        for (const auto& row : candidates) {
            if (failed.count(row.issue_key)) continue;
            auto started = datetime::parse_rfc3339(row.started_at);
            if (!started.ok()) continue;
            if (!within(datetime::local_date(started->utc, zone), input.range_start, input.range_end)) continue;
            if (seen.count(row.jira_worklog_id)) continue;
            ZK_TRY(worklogs::remove(conn, row.id));
            ++counts.deleted;
        }
    }

    ZK_TRY(tx.commit());
    return counts;
}

}  // namespace zentik::commands
