// Worklog push: the four push commands and the conversions they share with
// the edits made in Jira.
#include "commands/jira_push.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "commands/jira_access.hpp"
#include "commands/jira_session.hpp"
#include "datetime/datetime.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

namespace worklogs = db::worklogs;
using worklogs::JiraState;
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
    // Jira keeps whole seconds: a start sent with more digits comes back cut.
    using std::chrono::floor;
    using std::chrono::seconds;
    return floor<seconds>(theirs->utc) == floor<seconds>(ours->utc);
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
    if (!copy.held) {
        // Held before a request about it leaves: if its answer is lost, the
        // next push acts on this copy again instead of adding another.
        ZK_TRY_ASSIGN(auto held, worklogs::hold_jira_copy(*st.pool, id, copy.worklog.id, copy.worklog.updated));
        if (held == 0) return err(clash_text(copy.worklog.id));
    }
    if (copy.issue_key == row.issue_key) {
        auto updated = client.update_worklog(row.issue_key, copy.worklog.id, started,
                                             jira_time_spent(row.duration_seconds), row.description, adjust);
        if (updated.ok()) return Updated(std::move(updated).value());
        if (updated.code() != ErrorCode::not_found)
            return prefixed("Could not bring Jira's copy of this worklog up to date: ",
                            std::move(updated).take_error());
    } else {
        auto removed = client.delete_worklog(copy.issue_key, copy.worklog.id, adjust);
        if (st.after_worklog_delete) st.after_worklog_delete();
        // Already gone is as good as removed.
        if (!removed.ok() && removed.code() != ErrorCode::not_found)
            return prefixed("Could not remove Jira's copy of this worklog from " + copy.issue_key + ": ",
                            std::move(removed).take_error());
    }
    ZK_TRY(worklogs::release_jira_copy(*st.pool, id, copy.worklog.id));
    return Updated{};
}

// Adds the row's worklog to Jira, unless an earlier push already did, after
// settling the row's state (see JiraState). A Held row's worklog is brought to
// the row's values. A MaybePosted row is searched for on the issue last sent
// to (same author, start to the second, time spent and note as sent), and a
// match no other row holds is taken instead of adding a copy, then updated to
// the row's edit if it has one. Otherwise the attempt is marked, and
// committed, before the POST leaves; `refused` tells a POST Jira refused
// (nothing stored) from one whose outcome is unknown.
Result<Accepted> add_or_find(state::AppState& st, const jira::JiraClient& client, std::int64_t id,
                             const worklogs::PushRow& row, const std::string& started, bool adjust, bool& refused) {
    refused = false;
    std::optional<JiraCopy> copy;
    const JiraState state = worklogs::jira_state(row);
    if (state == JiraState::Held) {
        // Taken earlier (by a push, an import or a change in Jira); the row's
        // values have not reached it.
        copy = JiraCopy{worklogs::held_issue(row), {*row.jira_worklog_id, {}}, true};
    } else if (state == JiraState::MaybePosted) {
        if (auto sent = last_sent(row)) {
            ZK_TRY_ASSIGN(auto found, find_pushed_copy(st, client, *sent, id));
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
    jira::ChangeFailure failure = jira::ChangeFailure::Unknown;
    auto added = client.add_worklog(row.issue_key, started, jira_time_spent(row.duration_seconds), row.description,
                                    adjust, jira::EmptyComment::Omit, &failure);
    if (st.after_worklog_post) st.after_worklog_post();
    if (!added.ok()) {
        refused = failure == jira::ChangeFailure::Refused;
        return std::move(added).take_error();
    }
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

bool matches_sent(const SentKey& sent, std::string_view jira_started, std::int64_t time_spent_seconds,
                  std::string_view note) {
    // Jira may give the note back with its line breaks as nodes of their own
    // and its ends trimmed: both sides are read alike.
    if (time_spent_seconds != sent.time_spent_seconds) return false;
    if (jira::comparable_note(note) != jira::comparable_note(sent.description)) return false;
    auto theirs = datetime::parse_jira_started(jira_started);
    auto ours = datetime::parse_jira_started(sent.jira_started);
    if (!theirs.ok() || !ours.ok()) return false;
    using std::chrono::floor;
    using std::chrono::seconds;
    return floor<seconds>(theirs->utc) == floor<seconds>(ours->utc);
}

Result<std::optional<jira::JiraWorklogResponse>> find_pushed_copy(state::AppState& st, const jira::JiraClient& client,
                                                                  const SentKey& sent, std::int64_t row_id) {
    using Found = std::optional<jira::JiraWorklogResponse>;
    auto wanted = datetime::parse_jira_started(sent.jira_started);
    if (!wanted.ok()) return prefixed("Invalid date '" + sent.jira_started + "': ", std::move(wanted).take_error());
    // Jira's refusal keeps its code: a 401 here wants the same remedy as one on the post.
    auto check_failed = [](Error why) {
        return prefixed("Could not check Jira for an earlier copy of this worklog: ", std::move(why));
    };
    auto me = session_account_id(st, client);
    if (!me.ok()) return check_failed(std::move(me).take_error());
    // A minute's margin on either side of the start: only what can match is
    // read, and the instants are compared below.
    const std::int64_t start_ms = datetime::to_epoch_ms(wanted->utc);
    auto list = client.get_all_worklogs(sent.issue_key, datetime::saturating_sub(start_ms, 60'000),
                                        datetime::saturating_add(start_ms, 60'000));
    // An issue that does not exist (a mistyped key) holds no copy.
    if (!list.ok() && list.code() == ErrorCode::not_found) return Found{};
    if (!list.ok()) return check_failed(std::move(list).take_error());
    // A match that another local row holds is that row's worklog (two alike
    // worklogs): taking it would leave one Jira worklog for two stretches of
    // work.
    for (const auto& w : list->worklogs) {
        if (w.author.account_id != *me) continue;
        if (!matches_sent(sent, w.started, w.time_spent_seconds, jira::extract_adf_text(w.comment))) continue;
        auto holder = worklogs::other_holder(*st.pool, w.id, row_id);
        if (!holder.ok()) return check_failed(std::move(holder).take_error());
        if (*holder) continue;
        // The match may be the answer another process is waiting for: taking
        // it, or posting beside it, could leave one of the two rows without
        // its worklog. The row waits for that push to end.
        ZK_TRY_ASSIGN(auto conn, st.pool->acquire());
        auto in_flight = alike_pushes_in_flight(*conn, row_id, sent.issue_key, w.started, w.time_spent_seconds,
                                                jira::extract_adf_text(w.comment));
        if (!in_flight.ok()) return check_failed(std::move(in_flight).take_error());
        if (!in_flight->empty()) return err(kAlikePushInFlight);
        return Found(jira::JiraWorklogResponse{w.id, w.updated});
    }
    return Found{};
}

bool outcome_unknown(const worklogs::PushRow& row) { return worklogs::jira_state(row) == JiraState::MaybePosted; }

std::optional<SentKey> last_sent(const worklogs::PushRow& row) {
    const std::string& issue_key = row.sent ? row.sent->issue_key : row.issue_key;
    const std::string& started_at = row.sent ? row.sent->started_at : row.started_at;
    const std::int64_t seconds = row.sent ? row.sent->duration_seconds : row.duration_seconds;
    const std::string& description = row.sent ? row.sent->description : row.description;
    auto started = format_for_jira(started_at);
    if (!started.ok()) return std::nullopt;
    return SentKey{issue_key, std::move(started).value(), jira_time_spent(seconds), description};
}

namespace {

// This process, as its claims name it: host, process id and the process's
// start (so that a later process with the same id is not taken for it).
std::string process_start(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; the start is the 22nd field.
    auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) return field;
    return {};
}

std::string host_name() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "?";
    return buf;
}

const std::string& own_claim_name() {
    static const std::string name = host_name() + ":" + std::to_string(getpid()) + ":" + process_start(getpid());
    return name;
}

// Whether a claim's process is known to have ended: on this host, with no
// process of that id and start.
bool claim_owner_ended(const std::string& owner) {
    auto first = owner.find(':');
    auto second = owner.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    if (owner.substr(0, first) != host_name()) return false;
    pid_t pid = 0;
    try {
        pid = static_cast<pid_t>(std::stol(owner.substr(first + 1, second - first - 1)));
    } catch (...) {
        return false;
    }
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    return process_start(pid) != owner.substr(second + 1);
}

// A claim older than this is taken over whoever holds it: no request of a
// push lasts so long.
constexpr const char* kClaimFreshFor = "-10 minutes";

}  // namespace

const char* const kAlikePushInFlight =
    "An alike worklog is being sent to Jira by another window or command; try again once it has finished.";

Result<std::vector<std::int64_t>> alike_pushes_in_flight(db::Connection& conn, std::int64_t row_id,
                                                         std::string_view issue_key, std::string_view jira_started,
                                                         std::int64_t time_spent_seconds, std::string_view note) {
    ZK_TRY_ASSIGN(auto claimed, worklogs::claimed_rows(conn, row_id, kClaimFreshFor));
    std::vector<std::int64_t> out;
    for (const auto& c : claimed) {
        auto sent = last_sent(c.row);
        if (!sent || sent->issue_key != issue_key) continue;
        if (!matches_sent(*sent, jira_started, time_spent_seconds, note)) continue;
        if (!claim_owner_ended(c.owner)) out.push_back(c.id);
    }
    return out;
}

RowClaim::~RowClaim() {
    if (!pool_) return;
    (void)worklogs::release_claim(*pool_, id_, own_claim_name());
}

Result<RowClaim> claim_row(db::Pool& pool, std::int64_t id) {
    ZK_TRY_ASSIGN(auto first, worklogs::claim(pool, id, own_claim_name(), kClaimFreshFor, ""));
    if (first.taken) return RowClaim(pool, id);
    if (claim_owner_ended(first.other_owner)) {
        ZK_TRY_ASSIGN(auto again, worklogs::claim(pool, id, own_claim_name(), kClaimFreshFor, first.other_owner));
        if (again.taken) return RowClaim(pool, id);
    }
    return err("This worklog is being sent to Jira by another window or command; try again once it has finished.");
}

Status settle_removal(state::AppState& st, const jira::JiraClient& client, std::int64_t id,
                      const std::string& issue_key, const std::string& jira_id, bool adjust) {
    ZK_TRY_ASSIGN(auto marked, worklogs::mark_delete_sent(*st.pool, id, issue_key, jira_id));
    if (marked == 0) return err(clash_text(jira_id));
    jira::ChangeFailure failure = jira::ChangeFailure::Unknown;
    auto removed = client.delete_worklog(issue_key, jira_id, adjust, &failure);
    if (st.after_worklog_delete) st.after_worklog_delete();
    // Gone already (an earlier DELETE whose answer was lost) is the goal reached.
    if (removed.ok() || removed.code() == ErrorCode::not_found) return worklogs::remove(*st.pool, id);
    if (failure == jira::ChangeFailure::Refused) {
        if (auto s = worklogs::clear_delete_sent(*st.pool, id); !s.ok())
            st.log("Failed to record a refused delete of worklog " + std::to_string(id) + ": " + s.error());
    } else if (auto s = worklogs::mark_delete_unknown(*st.pool, id, removed.error(), removed.code()); !s.ok()) {
        st.log("Failed to record sync error for worklog " + std::to_string(id) + ": " + s.error());
    }
    return std::move(removed).take_error();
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
    // Jira keeps whole seconds and answers `started` so: a finer start sent
    // would come back other than sent, and a copy of it would go unrecognised.
    parsed->utc = std::chrono::floor<std::chrono::seconds>(parsed->utc);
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
        auto claim = claim_row(pool, candidate.id);
        if (!claim.ok()) {
            // Another process is sending it: nothing was sent from here, and
            // its outcome is that process's to write. Skipped, with the reason.
            summary.errors.push_back(candidate.issue_key + ": " + claim.error());
            continue;
        }
        // Synced, deleted or (for the stale push) edited since it was selected: skip it.
        ZK_TRY_ASSIGN(auto found, worklogs::read_unsent(pool, candidate.id, age));
        if (!found) continue;
        const worklogs::PushRow& row = *found;
        if (worklogs::jira_state(row) == JiraState::Removing) {
            // The user's delete, whose answer was lost, is finished first.
            if (calls > 0) pause(kPushPacing);
            ++calls;
            ++summary.total;
            auto settled =
                settle_removal(st, client, candidate.id, worklogs::held_issue(row), *row.jira_worklog_id, adjust);
            if (!settled.ok()) {
                summary.errors.push_back(row.issue_key + ": " + settled.error());
                continue;
            }
            ++summary.success;
            summary.successful_ids.push_back(candidate.id);
            continue;
        }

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
        bool refused = false;
        auto added = add_or_find(st, client, candidate.id, row, *started, adjust, refused);
        if (!added.ok()) {
            if (auto s = worklogs::mark_error(pool, candidate.id, added.error(), added.code(), refused); !s.ok())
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
    ZK_TRY_ASSIGN(auto claim, claim_row(pool, worklog_id));
    ZK_TRY_ASSIGN(auto found, worklogs::read_for_push(pool, worklog_id));
    if (!found) return err("Worklog not found");
    const worklogs::PushRow& row = *found;
    if (worklogs::jira_state(row) == JiraState::Removing) {
        // The user's delete, whose answer was lost, is finished first.
        ZK_TRY(settle_removal(st, client, worklog_id, worklogs::held_issue(row), *row.jira_worklog_id, adjust));
        return err(ErrorCode::not_found, kDeleteFinished);
    }
    if (found->status == SyncStatus::Synced) return err("Worklog already synced");

    auto started = format_for_jira(row.started_at);
    if (!started.ok()) {
        ZK_TRY(worklogs::mark_error(pool, worklog_id, started.error(), started.code()));
        return std::move(started).take_error();
    }
    bool refused = false;
    auto added = add_or_find(st, client, worklog_id, row, *started, adjust, refused);
    if (!added.ok()) {
        ZK_TRY(worklogs::mark_error(pool, worklog_id, added.error(), added.code(), refused));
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
