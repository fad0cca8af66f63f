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

// Local rows whose last POST has an unknown outcome, each with what that
// POST sent, to be matched with the Jira worklogs no row holds; each row takes
// one worklog at most.
class UnknownOutcomes {
public:
    explicit UnknownOutcomes(std::vector<worklogs::UnknownOutcome> rows) : rows_(std::move(rows)) {
        for (const auto& u : rows_) keys_.push_back(last_sent(u.row));
    }

    // The first row not taken yet (`only` that row, when given) whose last
    // POST sent this worklog (same issue, start to the second, time spent and
    // note); it is taken with it.
    const worklogs::UnknownOutcome* take(const std::string& issue_key, const jira::JiraWorklogEntry& w,
                                         std::optional<std::int64_t> only = std::nullopt) {
        const std::string note = jira::extract_adf_text(w.comment);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (only && rows_[i].id != *only) continue;
            auto& key = keys_[i];
            if (!key || key->issue_key != issue_key || !matches_sent(*key, w.started, w.time_spent_seconds, note))
                continue;
            key.reset();
            return &rows_[i];
        }
        return nullptr;
    }

private:
    std::vector<worklogs::UnknownOutcome> rows_;
    std::vector<std::optional<SentKey>> keys_;
};

}  // namespace

Result<ReconcileCounts> reconcile_worklogs(const ReconcileInput& input, db::Pool& pool, const date::time_zone* zone,
                                           std::vector<std::string>& warnings) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    auto& conn = tx.conn();
    ReconcileCounts counts;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> failed;
    // Issues whose list came, and every id they listed (any author, any day).
    std::unordered_set<std::string> fetched;
    std::unordered_set<std::string> listed;
    ZK_TRY_ASSIGN(auto unknown_rows, worklogs::unknown_outcomes(conn));
    UnknownOutcomes unknown(std::move(unknown_rows));

    for (const auto& result : input.fetched) {
        if (!result.worklogs.ok()) {
            warnings.push_back("Failed to fetch worklogs for " + result.issue_key + ": " + result.worklogs.error());
            failed.insert(result.issue_key);
            continue;
        }
        fetched.insert(result.issue_key);
        for (const auto& w : result.worklogs->worklogs) listed.insert(w.id);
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
                // One that a push in flight may be adding right now goes to
                // that push's row only; beside two such pushes it is left for
                // a later import, as either may be its own.
                ZK_TRY_ASSIGN(auto in_flight, alike_pushes_in_flight(conn, -1, result.issue_key, w.started,
                                                                     w.time_spent_seconds, values.description));
                if (in_flight.size() > 1) {
                    ++counts.skipped;
                    continue;
                }
                std::optional<std::int64_t> only;
                if (!in_flight.empty()) only = in_flight.front();
                if (const auto* own = unknown.take(result.issue_key, w, only)) {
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

    // A row whose delete's answer was lost is settled by what Jira answered:
    // its worklog missing from a complete list of its issue, or answered 404
    // when asked by its id, means the delete arrived, and the row goes; a
    // row not settled so is left to the next push, which sends the delete
    // again. The rows are read again here: one taken back by an edit
    // meanwhile stays.
    {
        ZK_TRY_ASSIGN(auto removing, worklogs::removing_rows(conn));
        for (const auto& row : removing) {
            auto checked = input.removed_in_jira.find(row.id);
            bool gone = checked != input.removed_in_jira.end() && checked->second == row.jira_worklog_id;
            if (!gone && input.deletions_allowed && !failed.count(row.issue_key) && fetched.count(row.issue_key) &&
                !listed.count(row.jira_worklog_id)) {
                auto started = datetime::parse_rfc3339(row.started_at);
                gone = started.ok() &&
                       within(datetime::local_date(started->utc, zone), input.range_start, input.range_end);
            }
            if (!gone) continue;
            ZK_TRY(worklogs::remove(conn, row.id));
            ++counts.deleted;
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
