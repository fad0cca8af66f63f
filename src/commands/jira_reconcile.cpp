// The database half of an import: one write transaction that inserts,
// updates and, where the answer was complete, deletes.
#include <chrono>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/jira_import.hpp"
#include "commands/jira_push.hpp"
#include "db/worklogs.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

namespace worklogs = db::worklogs;

bool within(date::year_month_day d, date::year_month_day from, date::year_month_day to) {
    return date::sys_days(from) <= date::sys_days(d) && date::sys_days(d) <= date::sys_days(to);
}

// Local rows whose last push has an unknown outcome, each with what that push
// sent, to be matched with the Jira worklogs no row holds; each row takes
// one worklog at most.
class UnknownOutcomes {
public:
    explicit UnknownOutcomes(std::vector<worklogs::UnknownOutcome> rows) : rows_(std::move(rows)) {
        for (const auto& u : rows_) {
            std::optional<Key> key;
            if (auto sent = last_sent(u.row)) {
                auto parsed = datetime::parse_jira_started(sent->jira_started);
                if (parsed.ok()) key = Key{sent->issue_key, floor_ms(parsed->utc), sent->time_spent_seconds};
            }
            keys_.push_back(std::move(key));
        }
    }

    // The first row not taken yet whose last push sent this worklog (same
    // issue, start instant and time spent); it is taken with it.
    const worklogs::UnknownOutcome* take(const std::string& issue_key, const datetime::OffsetTime& started,
                                         std::int64_t time_spent_seconds) {
        const auto instant = floor_ms(started.utc);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            auto& key = keys_[i];
            if (!key || key->issue_key != issue_key || key->instant != instant || key->seconds != time_spent_seconds)
                continue;
            key.reset();
            return &rows_[i];
        }
        return nullptr;
    }

private:
    using Instant = std::chrono::sys_time<std::chrono::milliseconds>;
    struct Key {
        std::string issue_key;
        Instant instant;
        std::int64_t seconds = 0;
    };
    static Instant floor_ms(datetime::SysTime t) { return std::chrono::floor<std::chrono::milliseconds>(t); }

    std::vector<worklogs::UnknownOutcome> rows_;
    std::vector<std::optional<Key>> keys_;
};

}  // namespace

Result<ReconcileCounts> reconcile_worklogs(const ReconcileInput& input, db::Pool& pool, const date::time_zone* zone,
                                           std::vector<std::string>& warnings) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    auto& conn = tx.conn();
    ReconcileCounts counts;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> failed;
    ZK_TRY_ASSIGN(auto unknown_rows, worklogs::unknown_outcomes(conn));
    UnknownOutcomes unknown(std::move(unknown_rows));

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
                // The worklog a push with an unknown outcome left in Jira goes
                // to that push's row, not to a new one: "synced", or, when the
                // row was edited since, holding it for the next push to update.
                if (const auto* own = unknown.take(result.issue_key, *started, w.time_spent_seconds)) {
                    ZK_TRY_ASSIGN(auto taken, edited_since_sent(own->row)
                                                  ? worklogs::hold_jira_copy(conn, own->id, w.id, w.updated)
                                                  : worklogs::adopt_for_import(conn, own->id, w.id, w.updated));
                    if (taken == 1) {
                        ++counts.updated;
                        continue;
                    }
                }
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
