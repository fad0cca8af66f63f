#pragma once
// Sending local worklogs to Jira: one chosen worklog, the pending ones of a
// day or a date range, and those nobody touched for some hours. Each row Jira
// accepts becomes "synced" with Jira's id and stamp, each it refuses "error"
// with the message; one Jira accepted that the row could not record fails the
// push alike (single or batch) and is taken over by the next push. A worklog's lease is held from reading its row to
// writing the outcome, so overlapping pushes never add one worklog twice.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/pool.hpp"
#include "db/worklogs.hpp"
#include "jira/client.hpp"
#include "json/value.hpp"
#include "state/app_state.hpp"

namespace zentik::commands {

struct PushSummary {
    std::uint32_t total = 0;
    std::uint32_t success = 0;
    std::uint32_t failed = 0;
    std::vector<std::string> errors;
    std::vector<std::int64_t> successful_ids;
};
void to_json(json::Json& j, const PushSummary& s);

// A row a batch selected; only its id is used, the rest is read again just before the push.
using PushCandidate = db::worklogs::PushCandidate;

// Waits between Jira calls of a batch and between retries of a local write;
// tests pass one that only records.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_pause(std::chrono::milliseconds d);

inline constexpr std::chrono::milliseconds kPushPacing{200};
// Extra attempts at marking a row "synced" after Jira accepted it.
inline constexpr int kSyncedWriteRetries = 3;

// Adjusting the remaining estimate is on unless the setting holds exactly "false".
bool adjust_estimate_enabled(db::Pool& pool);
// The stored RFC 3339 start in Jira's form, in its own offset, cut to the
// whole second as Jira keeps it ("2024-03-05T09:07:00.000+0100"), or
// "Invalid date '{}': {}".
Result<std::string> format_for_jira(std::string_view started_at);
// Seconds sent to Jira: at least one minute, rounded up to whole minutes.
std::int64_t jira_time_spent(std::int64_t duration_seconds);

// What Jira's copy of a worklog left by an unknown outcome looks like: the
// issue, the start in Jira's form and the time spent the last push sent.
struct SentKey {
    std::string issue_key;
    std::string jira_started;
    std::int64_t time_spent_seconds = 0;
    std::string description;
};

// The answer of an edit, move or push of a row whose delete was interrupted:
// the delete is finished first, and nothing is left to act on.
inline constexpr const char* kDeleteFinished = "This worklog was being deleted in Jira; the delete has been finished.";

// Whether a worklog Jira holds is the one `sent` describes: same start to the
// whole second (Jira keeps no finer), same time spent, same note as
// jira::comparable_note reads both.
bool matches_sent(const SentKey& sent, std::string_view jira_started, std::int64_t time_spent_seconds,
                  std::string_view note);

// Whether the row's last POST may have reached Jira without the row knowing
// (see db::worklogs::JiraState::MaybePosted).
bool outcome_unknown(const db::worklogs::PushRow& row);
// What that push sent: the kept values, or, for a row that keeps none (marked
// before they were kept), its own. None when the start cannot be read: such a
// start was never sent.
std::optional<SentKey> last_sent(const db::worklogs::PushRow& row);
// Whether the row was edited since its last push sent it, so that Jira's copy
// wants the edit.
bool edited_since_sent(const db::worklogs::PushRow& row);

// The issue's worklog in Jira that an earlier push of the row `row_id` left
// there unbeknown (same author as the client's account, same start instant,
// same time spent), if any. A match that another local row holds is that
// row's worklog and never taken (two alike worklogs), so none is found when
// every match is held. A failed look-up is an error: posting blind could add
// a copy.
// An issue that answers 404 holds no copy.
Result<std::optional<jira::JiraWorklogResponse>> find_pushed_copy(state::AppState& st, const jira::JiraClient& client,
                                                                  const SentKey& sent, std::int64_t row_id);

// The rows other than `row_id` (-1: none), claimed now by a process that
// still runs, whose last (or current) POST sent this Jira worklog (on
// `issue_key`, with this start, time spent and note). Until such a push has
// written Jira's answer, the worklog may be its own, and another row that
// took it in its stead would lose it to that answer.
Result<std::vector<std::int64_t>> alike_pushes_in_flight(db::Connection& conn, std::int64_t row_id,
                                                         std::string_view issue_key, std::string_view jira_started,
                                                         std::int64_t time_spent_seconds, std::string_view note);
// "An alike worklog is being sent to Jira by another window or command; try
// again once it has finished."
extern const char* const kAlikePushInFlight;

// A row claimed in the database by this process while it sends the row to
// Jira: another process (the app beside zentik-invoke) that finds a recent
// claim of a live process does not send the row meanwhile. Released when it
// goes out of scope.
class RowClaim {
public:
    RowClaim(db::Pool& pool, std::int64_t id) : pool_(&pool), id_(id) {}
    RowClaim(RowClaim&& other) noexcept : pool_(other.pool_), id_(other.id_) { other.pool_ = nullptr; }
    RowClaim(const RowClaim&) = delete;
    RowClaim& operator=(const RowClaim&) = delete;
    RowClaim& operator=(RowClaim&&) = delete;
    ~RowClaim();

private:
    db::Pool* pool_;
    std::int64_t id_;
};
// "This worklog is being sent to Jira by another window or command; try again
// once it has finished." when another live process holds a recent claim.
Result<RowClaim> claim_row(db::Pool& pool, std::int64_t id);

// Settles a row that is being deleted: the DELETE of its worklog is sent
// again (once recorded), and when Jira answers it or answers 404 the row is
// removed. A refusal takes the delete back (the worklog is still in Jira); a
// lost answer keeps it for the next try. Both are errors.
Status settle_removal(state::AppState& st, const jira::JiraClient& client, std::int64_t id,
                      const std::string& issue_key, const std::string& jira_id, bool adjust);

// The batch push; `age` is the stale push's SQLite modifier ("-48 hours").
Result<PushSummary> push_pending_rows(state::AppState& st, const std::vector<PushCandidate>& rows,
                                      const std::optional<std::string>& age, const Pause& pause = sleep_pause);
// The single push (null on success), with the pause used between write retries.
Status push_one_worklog(state::AppState& st, std::int64_t worklog_id, const Pause& pause = sleep_pause);

Status jira_push_worklog(Context& ctx, std::int64_t worklog_id);
Result<PushSummary> jira_push_all_pending(Context& ctx, std::string date);
Result<PushSummary> jira_push_pending_range(Context& ctx, std::string date_from, std::string date_to);
Result<PushSummary> jira_push_pending_stale(Context& ctx, std::int64_t older_than_hours);

}  // namespace zentik::commands
