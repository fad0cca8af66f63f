// The read-only sums over the worklog store: seconds not yet in Jira and the
// last end per issue, and the seconds of one local day with the running segment.
#include <limits>
#include <utility>
#include <variant>

#include "commands/worklogs.hpp"
#include "db/read_tx.hpp"
#include "db/timer.hpp"

namespace zentik::commands {

namespace {

// An integer result column. SQLite turns an integer sum that overflows into a
// real number; that is pinned to the nearest end of the range.
Result<std::optional<std::int64_t>> integer_at(const db::Row& row, std::size_t index) {
    const db::Value& v = row.at(index);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::optional<std::int64_t>{};
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::optional<std::int64_t>(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        constexpr double kMax = 9223372036854775807.0;
        if (*d >= kMax) return std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max());
        if (*d <= -kMax) return std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::min());
        if (*d != *d) return std::optional<std::int64_t>{};  // NaN carries no time
        return std::optional<std::int64_t>(static_cast<std::int64_t>(*d));
    }
    return err("error occurred while decoding column " + std::to_string(index) +
               ": mismatched types; expected INTEGER, found TEXT");
}

// Issue key -> integer, leaving out issues whose value is NULL.
Result<json::Json> per_issue_map(const std::vector<db::Row>& rows) {
    json::Json out = json::Json::object();
    for (const auto& row : rows) {
        ZK_TRY_ASSIGN(auto key, column_text(row, "issue_key"));
        ZK_TRY_ASSIGN(auto value, integer_at(row, 1));
        if (value) out[key] = *value;
    }
    return out;
}

}  // namespace

// Durations are summed here, not by SQL's SUM, which fails with "integer
// overflow" on stored values and would break the totals until the row goes.
Result<json::Json> pending_seconds_by_issue_impl(db::Pool& pool) {
    json::Json out = json::Json::object();
    std::optional<std::string> key;
    std::int64_t sum = 0;
    auto flush = [&] {
        if (key) out[*key] = sum;
    };
    ZK_TRY(db::worklogs::for_each_unsynced_duration(pool, [&](const db::Row& row) -> Status {
        ZK_TRY_ASSIGN(auto issue, column_text(row, "issue_key"));
        ZK_TRY_ASSIGN(auto value, integer_at(row, 1));
        if (!key || *key != issue) {
            flush();
            key = std::move(issue);
            sum = 0;
        }
        sum = datetime::saturating_add(sum, value.value_or(0));
        return ok_status();
    }));
    flush();
    return out;
}

Result<json::Json> last_worked_at_by_issue_impl(db::Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, db::worklogs::last_end_by_issue(pool));
    return per_issue_map(rows);
}

Result<std::int64_t> day_total_seconds_impl(db::Pool& pool, const datetime::Clock& clock, const std::string& date) {
    // Read once, before any database work.
    const datetime::SysTime now = clock.now();

    ZK_TRY_ASSIGN(auto conn, pool.acquire());
    // Both reads in one deferred transaction see one state: a segment being
    // closed right now counts once, as the running segment or as its worklog.
    ZK_TRY_ASSIGN(auto snapshot, db::ReadTx::begin(*conn));
    std::int64_t total = 0;
    ZK_TRY(db::worklogs::for_each_duration_on_day(*conn, date, [&](const db::Row& row) -> Status {
        ZK_TRY_ASSIGN(auto value, integer_at(row, 0));
        total = datetime::saturating_add(total, value.value_or(0));
        return ok_status();
    }));
    ZK_TRY_ASSIGN(auto timer, db::timer::read_running_part(*conn));
    ZK_TRY(snapshot.commit());

    if (!timer || !timer->started_at || timer->is_paused) return total;
    // A start that does not parse adds nothing.
    auto start = datetime::parse_rfc3339(*timer->started_at);
    if (!start.ok()) return total;
    // The running segment counts in full under the day it started on.
    if (filing_day(*start, clock.zone()) != date) return total;
    std::int64_t running = whole_seconds_between(start->utc, now);
    if (running > 0) total = datetime::saturating_add(total, running);
    return total;
}

Result<json::Json> get_pending_seconds_by_issue(Context& ctx) {
    return pending_seconds_by_issue_impl(*ctx.state->pool);
}

Result<json::Json> get_last_worked_at_by_issue(Context& ctx) { return last_worked_at_by_issue_impl(*ctx.state->pool); }

Result<std::int64_t> get_day_total_seconds(Context& ctx, std::string date) {
    return day_total_seconds_impl(*ctx.state->pool, *ctx.state->clock, date);
}

}  // namespace zentik::commands
