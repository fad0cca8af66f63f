#pragma once
// The calendar sync engine: one pass over the due accounts, each account
// under the process-wide sync lock, with back-off on throttling and
// temporary failures, and the background task that runs a pass every 15 min.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calendar/provider.hpp"
#include "calendar/tokens.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace zentik::calendar {

struct CalendarSyncFailure {
    std::int64_t account_id = 0;
    std::string error;
    bool operator==(const CalendarSyncFailure&) const = default;
};

struct CalendarSyncReport {
    std::uint32_t synced_accounts = 0;
    std::vector<CalendarSyncFailure> failed;
};

void to_json(json::Json& j, const CalendarSyncFailure& f);
void to_json(json::Json& j, const CalendarSyncReport& r);

// The end of one account's pass.
struct AccountOutcome {
    enum class Kind { Synced, Failed, BackedOff } kind = Kind::Synced;
    std::string message;
    static AccountOutcome synced() { return {Kind::Synced, {}}; }
    static AccountOutcome failed(std::string m) { return {Kind::Failed, std::move(m)}; }
    static AccountOutcome backed_off(std::string m) { return {Kind::BackedOff, std::move(m)}; }
};

// The pass's "now": one instant and the zone every stamp is written in.
struct SyncClock {
    datetime::SysTime now;
    const date::time_zone* zone = nullptr;
    std::string text() const { return stamp(now, zone); }
};

// One pass over the due accounts. Never fails as a whole.
CalendarSyncReport sync_all(const std::shared_ptr<state::AppState>& st);

// `log` takes the lines about bookkeeping writes that failed.
AccountOutcome run_sync(db::Pool& pool, std::int64_t account_id, Provider& provider, TokenSource& tokens,
                        const SyncClock& now, std::uint32_t attempt, const state::LogSink& log);
AccountOutcome record_error(db::Pool& pool, std::int64_t account_id, const FetchError& error, const SyncClock& now,
                            std::uint32_t attempt, const state::LogSink& log);
void set_last_error(db::Pool& pool, std::int64_t account_id, const std::string& text, const state::LogSink& log);
bool needs_rebaseline(const std::optional<std::string>& last_full_sync_at, datetime::SysTime now);
// The back-off delay in seconds for a failure at this attempt (retry-after wins), capped at 1 h.
std::uint64_t backoff_delay_secs(std::optional<std::uint64_t> retry_after, std::uint32_t attempt);

std::uint32_t current_attempt(state::AppState& st, std::int64_t account_id);
void bump_attempts(state::AppState& st, std::int64_t account_id);
void reset_attempts(state::AppState& st, std::int64_t account_id);

ProviderEnv provider_env(const state::AppState& st);

// The background calendar task: after 20 s, then every 900 s, stamps
// last_calendar_sync, runs a pass and, when anything synced or failed, calls
// `announce` (which emits "calendar-synced").
runtime::TimerHandle start_calendar_sync_loop(runtime::Runtime& rt, std::shared_ptr<state::AppState> st,
                                              std::function<void()> announce,
                                              std::chrono::milliseconds first = std::chrono::seconds(20),
                                              std::chrono::milliseconds period = std::chrono::seconds(900));

}  // namespace zentik::calendar
