// Worklog push: the four push commands and the conversions they share with
// the edits made in Jira.
#include "commands/jira_push.hpp"

#include <thread>

#include "commands/jira_access.hpp"
#include "commands/jira_session.hpp"
#include "datetime/datetime.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"

namespace zentik::commands {

namespace {

namespace worklogs = db::worklogs;
using worklogs::SyncStatus;

// Whether the row that holds a Jira worklog id is an import's copy of the
// worklog this row pushed: the same issue, start instant and time spent as
// Jira counts it (the copy holds Jira's whole minutes).
bool is_copy_of(const worklogs::Holder& other, const worklogs::PushRow& row) {
    if (other.status != SyncStatus::Synced || other.issue_key != row.issue_key) return false;
    if (jira_time_spent(other.duration_seconds) != jira_time_spent(row.duration_seconds)) return false;
    auto theirs = datetime::parse_rfc3339(other.started_at);
    auto ours = datetime::parse_rfc3339(row.started_at);
    if (!theirs.ok() || !ours.ok()) return false;
    // Jira keeps milliseconds: a start sent with more digits comes back cut.
    using std::chrono::floor;
    using std::chrono::milliseconds;
    return floor<milliseconds>(theirs->utc) == floor<milliseconds>(ours->utc);
}

std::string clash_text(const std::string& jira_id) {
    return "Jira answered with worklog id " + jira_id + ", which another local worklog already holds";
}

// A worklog Jira holds for the row: the answer to the row's own post, or a
// copy an earlier push left there that the row takes.
struct Accepted {
    jira::JiraWorklogResponse worklog;
    bool answers_post = false;
};

enum class Recorded { Synced, Clash };

// The row takes Jira's worklog in one transaction. Another row that holds the
// same Jira id gives way only when the id answers this row's post and that row
// is the worklog's own copy (an import of an older version stored it while
// the push waited for Jira); any other holder is kept, and the answer is a
// clash that the row must not take.
Result<Recorded> adopt_jira_worklog(db::Pool& pool, std::int64_t id, const worklogs::PushRow& row,
                                    const Accepted& accepted) {
    const auto& added = accepted.worklog;
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    ZK_TRY_ASSIGN(auto holder, worklogs::other_holder(tx.conn(), added.id, id));
    if (holder) {
        if (!accepted.answers_post || !is_copy_of(*holder, row)) return Recorded::Clash;
        ZK_TRY(worklogs::drop_synced_copy(tx.conn(), holder->id, added.id));
    }
    ZK_TRY(worklogs::mark_synced(tx.conn(), id, added.id, added.updated));
    ZK_TRY(tx.commit());
    return Recorded::Synced;
}

// Jira holds the worklog now: the row must say so, or the next push would add
// it a second time. The write is tried again before the push reports; a clash
// with another row's Jira id ends the attempts at once.
Result<Recorded> mark_synced(db::Pool& pool, std::int64_t id, const worklogs::PushRow& row, const Accepted& accepted,
                             const Pause& pause) {
    auto first = worklogs::mark_synced(pool, id, accepted.worklog.id, accepted.worklog.updated);
    if (first.ok()) return Recorded::Synced;
    Error last = std::move(first).take_error();
    for (int attempt = 0; attempt < kSyncedWriteRetries; ++attempt) {
        pause(kPushPacing);
        auto again = adopt_jira_worklog(pool, id, row, accepted);
        if (again.ok()) return again;
        last = std::move(again).take_error();
    }
    return last;
}

// A copy of the row's worklog in Jira that the row must take over: the issue
// it lives on, its id and stamp, and whether the row holds its id already.
struct JiraCopy {
    std::string issue_key;
    jira::JiraWorklogResponse worklog;
    bool held = false;
};

// Jira's copy as the row's edit wants it: updated in place on the same issue;
// on another issue (the edit moved the worklog) removed there, so that the
// row is posted to its new issue. Answers the updated worklog, or none when
// the copy is gone and the row is to be posted.
Result<std::optional<jira::JiraWorklogResponse>> bring_copy_up_to_date(state::AppState& st,
                                                                       const jira::JiraClient& client, std::int64_t id,
                                                                       const worklogs::PushRow& row,
                                                                       const JiraCopy& copy, const std::string& started,
                                                                       bool adjust) {
    using Updated = std::optional<jira::JiraWorklogResponse>;
    if (copy.issue_key == row.issue_key) {
        if (!copy.held) {
            // Held before the update leaves: if its answer is lost, the next
            // push updates this copy again instead of adding another.
            ZK_TRY_ASSIGN(auto held, worklogs::hold_jira_copy(*st.pool, id, copy.worklog.id, copy.worklog.updated));
            if (held == 0) return err(clash_text(copy.worklog.id));
        }
        auto updated = client.update_worklog(row.issue_key, copy.worklog.id, started,
                                             jira_time_spent(row.duration_seconds), row.description, adjust);
        if (updated.ok()) return Updated(std::move(updated).value());
        if (updated.code() != ErrorCode::not_found)
            return prefixed("Could not bring Jira's copy of this worklog up to date: ",
                            std::move(updated).take_error());
    } else {
        auto removed = client.delete_worklog(copy.issue_key, copy.worklog.id, adjust);
        // Already gone is as good as removed.
        if (!removed.ok() && removed.code() != ErrorCode::not_found)
            return prefixed("Could not remove Jira's copy of this worklog from " + copy.issue_key + ": ",
                            std::move(removed).take_error());
    }
    if (copy.held) ZK_TRY(worklogs::release_jira_copy(*st.pool, id, copy.worklog.id));
    return Updated{};
}

// Adds the row's worklog to Jira, unless an earlier push already did. A push
// whose outcome is unknown leaves the row "error" (an answer lost or
// unreadable, a time-out after sending) or keeps its attempt mark (the process
// ended between sending and recording; an edit after a failed push); before
// such a row is posted again, the issue's worklogs are searched for what that
// push sent (same author, start instant and time spent), and a match no other
// row holds is taken instead of adding a copy, then updated to the row's edit
// if it has one. Otherwise the attempt is marked, and committed, before the
// request leaves.
Result<Accepted> add_or_find(state::AppState& st, const jira::JiraClient& client, std::int64_t id,
                             const worklogs::PushRow& row, const std::string& started, bool adjust) {
    std::optional<JiraCopy> copy;
    if (row.jira_worklog_id) {
        // Taken earlier (by a push or an import); its edit has not reached it.
        copy = JiraCopy{row.sent ? row.sent->issue_key : row.issue_key, {*row.jira_worklog_id, {}}, true};
    } else if (outcome_unknown(row)) {
        if (auto sent = last_sent(row)) {
            ZK_TRY_ASSIGN(auto found, find_pushed_copy(st, client, sent->issue_key, sent->jira_started,
                                                       sent->time_spent_seconds, id));
            if (found && sent->issue_key == row.issue_key && !edited_since_sent(row))
                return Accepted{std::move(*found), false};
            if (found) copy = JiraCopy{sent->issue_key, std::move(*found), false};
        }
    }
    if (copy) {
        ZK_TRY_ASSIGN(auto updated, bring_copy_up_to_date(st, client, id, row, *copy, started, adjust));
        if (updated) return Accepted{std::move(*updated), false};
    }
    if (auto marked = worklogs::mark_push_attempt(*st.pool, id); !marked.ok())
        return prefixed("Could not record the push attempt, so the worklog was not sent: ",
                        std::move(marked).take_error());
    auto added =
        client.add_worklog(row.issue_key, started, jira_time_spent(row.duration_seconds), row.description, adjust);
    if (st.after_worklog_post) st.after_worklog_post();
    if (!added.ok()) return std::move(added).take_error();
    return Accepted{std::move(added).value(), true};
}

// The outcome of a push that Jira accepted, written to the row. A row that
// cannot take it (a clash with another row's Jira id, a local write that keeps
// failing) makes the push fail.
Status record_accepted(state::AppState& st, std::int64_t id, const worklogs::PushRow& row, const Accepted& accepted,
                       const Pause& pause) {
    auto recorded = mark_synced(*st.pool, id, row, accepted, pause);
    if (!recorded.ok()) {
        // Jira has it; the row keeps its attempt mark (or the copy's id), so
        // the next push finds it there instead of adding it again.
        return prefixed("Jira holds the worklog, but it could not be recorded here; the next push takes it over: ",
                        std::move(recorded).take_error());
    }
    if (*recorded == Recorded::Synced) return ok_status();
    std::string clash = clash_text(accepted.worklog.id);
    if (auto s = worklogs::mark_error(*st.pool, id, clash, ErrorCode::internal); !s.ok())
        st.log("Failed to record sync error for worklog " + std::to_string(id) + ": " + s.error());
    return err(clash);
}

}  // namespace

void to_json(json::Json& j, const PushSummary& s) {
    j = json::Json::object();
    j["total"] = s.total;
    j["success"] = s.success;
    j["failed"] = s.failed;
    j["errors"] = s.errors;
    j["successful_ids"] = s.successful_ids;
}

void sleep_pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Result<std::optional<jira::JiraWorklogResponse>> find_pushed_copy(state::AppState& st, const jira::JiraClient& client,
                                                                  std::string_view issue_key,
                                                                  std::string_view jira_started,
                                                                  std::int64_t time_spent_seconds,
                                                                  std::int64_t row_id) {
    using Found = std::optional<jira::JiraWorklogResponse>;
    auto wanted = datetime::parse_jira_started(jira_started);
    if (!wanted.ok())
        return prefixed("Invalid date '" + std::string(jira_started) + "': ", std::move(wanted).take_error());
    const auto instant = std::chrono::floor<std::chrono::milliseconds>(wanted->utc);
    // Jira's refusal keeps its code: a 401 here wants the same remedy as one on the post.
    auto check_failed = [](Error why) {
        return prefixed("Could not check Jira for an earlier copy of this worklog: ", std::move(why));
    };
    auto me = session_account_id(st, client);
    if (!me.ok()) return check_failed(std::move(me).take_error());
    // A minute's margin before the start: only whole instants are compared below.
    const std::int64_t after = datetime::saturating_sub(datetime::to_epoch_ms(wanted->utc), 60'000);
    auto list = client.get_all_worklogs(issue_key, after);
    if (!list.ok()) return check_failed(std::move(list).take_error());
    // A match that another local row holds is that row's worklog (two alike
    // worklogs): taking it would leave one Jira worklog for two stretches of
    // work.
    for (const auto& w : list->worklogs) {
        if (w.author.account_id != *me || w.time_spent_seconds != time_spent_seconds) continue;
        auto started = datetime::parse_jira_started(w.started);
        if (!started.ok() || std::chrono::floor<std::chrono::milliseconds>(started->utc) != instant) continue;
        auto holder = worklogs::other_holder(*st.pool, w.id, row_id);
        if (!holder.ok()) return check_failed(std::move(holder).take_error());
        if (!*holder) return Found(jira::JiraWorklogResponse{w.id, w.updated});
    }
    return Found{};
}

bool outcome_unknown(const worklogs::PushRow& row) { return row.status == SyncStatus::Error || row.attempt_unfinished; }

std::optional<SentKey> last_sent(const worklogs::PushRow& row) {
    const std::string& issue_key = row.sent ? row.sent->issue_key : row.issue_key;
    const std::string& started_at = row.sent ? row.sent->started_at : row.started_at;
    const std::int64_t seconds = row.sent ? row.sent->duration_seconds : row.duration_seconds;
    auto started = format_for_jira(started_at);
    if (!started.ok()) return std::nullopt;
    return SentKey{issue_key, std::move(started).value(), jira_time_spent(seconds)};
}

bool edited_since_sent(const worklogs::PushRow& row) {
    if (!row.sent) return false;
    const auto& sent = *row.sent;
    if (sent.issue_key != row.issue_key || sent.description != row.description) return true;
    if (jira_time_spent(sent.duration_seconds) != jira_time_spent(row.duration_seconds)) return true;
    // The same start instant in Jira's form, whatever the stored text.
    auto before = format_for_jira(sent.started_at);
    auto now = format_for_jira(row.started_at);
    return !before.ok() || !now.ok() || *before != *now;
}

bool adjust_estimate_enabled(db::Pool& pool) {
    auto stored = db::settings::get(pool, setting_keys::kJiraAdjustEstimate);
    if (!stored.ok() || !*stored) return true;
    return **stored != "false";
}

Result<std::string> format_for_jira(std::string_view started_at) {
    auto parsed = datetime::parse_rfc3339(started_at);
    if (!parsed.ok())
        return prefixed("Invalid date '" + std::string(started_at) + "': ", std::move(parsed).take_error());
    return datetime::format_jira_started(*parsed);
}

std::int64_t jira_time_spent(std::int64_t duration_seconds) {
    const std::int64_t d = duration_seconds < 1 ? 1 : duration_seconds;
    const std::int64_t minutes = d / 60 + (d % 60 != 0 ? 1 : 0);
    return datetime::saturating_mul(minutes, 60);
}

Result<PushSummary> push_pending_rows(state::AppState& st, const std::vector<PushCandidate>& rows,
                                      const std::optional<std::string>& age, const Pause& pause) {
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    auto& pool = *st.pool;
    const bool adjust = adjust_estimate_enabled(pool);

    PushSummary summary;
    std::uint32_t calls = 0;
    for (const auto& candidate : rows) {
        auto lease = st.worklog_leases.acquire(candidate.id);
        // Synced, deleted or (for the stale push) edited since it was selected: skip it.
        ZK_TRY_ASSIGN(auto found, worklogs::read_unsent(pool, candidate.id, age));
        if (!found) continue;
        const worklogs::PushRow& row = *found;

        auto started = format_for_jira(row.started_at);
        if (!started.ok()) {
            // Marked, so one unreadable start cannot hold up every later push.
            ++summary.total;
            if (auto s = worklogs::mark_error(pool, candidate.id, started.error(), started.code()); !s.ok())
                st.log("Failed to record sync error for worklog " + std::to_string(candidate.id) + ": " + s.error());
            summary.errors.push_back(row.issue_key + ": " + started.error());
            continue;
        }

        if (calls > 0) pause(kPushPacing);
        ++calls;
        ++summary.total;
        auto added = add_or_find(st, client, candidate.id, row, *started, adjust);
        if (!added.ok()) {
            if (auto s = worklogs::mark_error(pool, candidate.id, added.error(), added.code()); !s.ok())
                st.log("Failed to record sync error for worklog " + std::to_string(candidate.id) + ": " + s.error());
            summary.errors.push_back(row.issue_key + ": " + added.error());
            continue;
        }
        if (auto recorded = record_accepted(st, candidate.id, row, *added, pause); !recorded.ok()) {
            summary.errors.push_back(row.issue_key + ": " + recorded.error());
            continue;
        }
        ++summary.success;
        summary.successful_ids.push_back(candidate.id);
    }
    summary.failed = summary.total - summary.success;
    return summary;
}

Status push_one_worklog(state::AppState& st, std::int64_t worklog_id, const Pause& pause) {
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    auto& pool = *st.pool;
    const bool adjust = adjust_estimate_enabled(pool);

    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto found, worklogs::read_for_push(pool, worklog_id));
    if (!found) return err("Worklog not found");
    if (found->status == SyncStatus::Synced) return err("Worklog already synced");
    const worklogs::PushRow& row = *found;

    auto started = format_for_jira(row.started_at);
    if (!started.ok()) {
        ZK_TRY(worklogs::mark_error(pool, worklog_id, started.error(), started.code()));
        return std::move(started).take_error();
    }
    auto added = add_or_find(st, client, worklog_id, row, *started, adjust);
    if (!added.ok()) {
        ZK_TRY(worklogs::mark_error(pool, worklog_id, added.error(), added.code()));
        return std::move(added).take_error();
    }
    return record_accepted(st, worklog_id, row, *added, pause);
}

Status jira_push_worklog(Context& ctx, std::int64_t worklog_id) { return push_one_worklog(*ctx.state, worklog_id); }

Result<PushSummary> jira_push_all_pending(Context& ctx, std::string date) {
    ZK_TRY_ASSIGN(auto rows, worklogs::pending_on_day(*ctx.state->pool, date));
    return push_pending_rows(*ctx.state, rows, std::nullopt);
}

Result<PushSummary> jira_push_pending_range(Context& ctx, std::string date_from, std::string date_to) {
    ZK_TRY_ASSIGN(auto rows, worklogs::pending_between(*ctx.state->pool, date_from, date_to));
    return push_pending_rows(*ctx.state, rows, std::nullopt);
}

Result<PushSummary> jira_push_pending_stale(Context& ctx, std::int64_t older_than_hours) {
    if (older_than_hours < 1) return err("older_than_hours must be positive, got " + std::to_string(older_than_hours));
    const std::string age = "-" + std::to_string(older_than_hours) + " hours";
    ZK_TRY_ASSIGN(auto rows, worklogs::unsent_untouched_for(*ctx.state->pool, age));
    if (rows.empty()) return PushSummary{};
    return push_pending_rows(*ctx.state, rows, age);
}

}  // namespace zentik::commands
