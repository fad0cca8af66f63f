#include "commands/jira_edit.hpp"

#include "commands/jira_access.hpp"
#include "commands/jira_push.hpp"
#include "commands/worklog_records.hpp"
#include "datetime/datetime.hpp"
#include "db/worklogs.hpp"

namespace zentik::commands {

namespace {

namespace worklogs = db::worklogs;

struct SyncedRow {
    std::string issue_key;
    std::string jira_worklog_id;
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string started_at;
    // The day it is filed under: a refused change puts it back as it was.
    std::optional<std::string> started_date;
};

// The row, if it is a worklog Jira holds.
Result<SyncedRow> read_synced(db::Pool& pool, std::int64_t id, bool long_form) {
    ZK_TRY_ASSIGN(auto found, worklogs::read_jira_link(pool, id, long_form));
    if (!found) return err("Worklog not found");
    if (found->status != worklogs::SyncStatus::Synced) return err("Worklog is not synced to Jira");
    if (!found->jira_worklog_id) return err("Worklog has no Jira worklog ID");
    return SyncedRow{found->issue_key,   *found->jira_worklog_id, found->duration_seconds,
                     found->description, found->started_at,       found->started_date};
}

// What update and move send and store: the given values over the row's own.
struct Effective {
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string started_at;
    std::string jira_started;
    std::string started_date;
};

Result<Effective> effective_values(const SyncedRow& row, const std::optional<std::int64_t>& duration_seconds,
                                   const std::optional<std::string>& description,
                                   const std::optional<std::string>& started_at, const date::time_zone* zone) {
    Effective e;
    e.duration_seconds = duration_seconds.value_or(row.duration_seconds);
    e.description = description.value_or(row.description);
    e.started_at = started_at.value_or(row.started_at);
    ZK_TRY_ASSIGN(e.jira_started, format_for_jira(e.started_at));
    auto parsed = datetime::parse_rfc3339(e.started_at);
    if (!parsed.ok()) return prefixed("Invalid date '" + e.started_at + "': ", std::move(parsed).take_error());
    e.started_date = datetime::format_date(datetime::filing_date(*parsed, zone));
    return e;
}

worklogs::StoredValues stored(const Effective& e) {
    return worklogs::StoredValues{e.duration_seconds, e.description, e.started_at, e.started_date};
}

// Before a Jira edit, move or delete acts on a row, the row's own unsettled
// delete is finished: the edit then has no worklog left to act on.
Status settle_pending_removal(state::AppState& st, const jira::JiraClient& client, std::int64_t id, bool adjust) {
    ZK_TRY_ASSIGN(auto found, worklogs::read_for_push(*st.pool, id));
    if (!found || worklogs::jira_state(*found) != worklogs::JiraState::Removing) return ok_status();
    ZK_TRY(settle_removal(st, client, id, worklogs::held_issue(*found), *found->jira_worklog_id, adjust));
    return err(ErrorCode::not_found, kDeleteFinished);
}

}  // namespace

Status jira_delete_worklog(Context& ctx, std::int64_t worklog_id) {
    auto& st = *ctx.state;
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto claim, claim_row(*st.pool, worklog_id));
    ZK_TRY_ASSIGN(auto found, worklogs::read_for_push(*st.pool, worklog_id));
    if (!found) return err("Worklog not found");
    // The row is checked before the connection: a row that is not Jira's is
    // refused as such whether or not Jira is configured. A delete tried
    // before whose answer was lost is sent again.
    const bool removing = worklogs::jira_state(*found) == worklogs::JiraState::Removing;
    std::string issue_key = worklogs::held_issue(*found);
    std::string jira_id = found->jira_worklog_id.value_or("");
    if (!removing) {
        ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, false));
        issue_key = row.issue_key;
        jira_id = row.jira_worklog_id;
    }
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    return settle_removal(st, client, worklog_id, issue_key, jira_id, adjust);
}

Status jira_update_worklog(Context& ctx, std::int64_t worklog_id, std::optional<std::int64_t> duration_seconds,
                           std::optional<std::string> description, std::optional<std::string> started_at) {
    if (duration_seconds) ZK_TRY(check_duration(*duration_seconds));
    if (description) ZK_TRY(check_note_length(*description));
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto claim, claim_row(*st.pool, worklog_id));
    ZK_TRY(settle_pending_removal(st, client, worklog_id, adjust));
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, true));
    ZK_TRY_ASSIGN(auto e, effective_values(row, duration_seconds, description, started_at, st.clock->zone()));

    // Recorded before the PUT leaves: the row holds its worklog with the edit
    // as its values, so a lost answer leaves it for the next push to settle.
    ZK_TRY_ASSIGN(auto begun,
                  worklogs::begin_jira_change(*st.pool, worklog_id, row.jira_worklog_id, row.issue_key, stored(e)));
    if (begun == 0) return err("Worklog is not synced to Jira");
    jira::ChangeFailure failure = jira::ChangeFailure::Unknown;
    auto answer = client.update_worklog(row.issue_key, row.jira_worklog_id, e.jira_started,
                                        jira_time_spent(e.duration_seconds), e.description, adjust, &failure);
    if (answer.ok()) return worklogs::store_jira_update(*st.pool, worklog_id, stored(e), answer->id, answer->updated);
    if (failure == jira::ChangeFailure::Refused) {
        // Nothing changed in Jira: the row is as it was.
        ZK_TRY(worklogs::undo_jira_change(*st.pool, worklog_id, row.started_date));
    } else if (auto s = worklogs::note_unsettled(*st.pool, worklog_id, answer.error(), answer.code()); !s.ok()) {
        st.log("Failed to record sync error for worklog " + std::to_string(worklog_id) + ": " + s.error());
    }
    return std::move(answer).take_error();
}

Status jira_move_worklog(Context& ctx, std::int64_t worklog_id, std::string new_issue_key,
                         std::optional<std::int64_t> duration_seconds, std::optional<std::string> description,
                         std::optional<std::string> started_at) {
    if (duration_seconds) ZK_TRY(check_duration(*duration_seconds));
    if (description) ZK_TRY(check_note_length(*description));
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto claim, claim_row(*st.pool, worklog_id));
    ZK_TRY(settle_pending_removal(st, client, worklog_id, adjust));
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, true));
    ZK_TRY_ASSIGN(auto e, effective_values(row, duration_seconds, description, started_at, st.clock->zone()));

    // Recorded before the DELETE leaves: the row is the moved worklog, holding
    // the old one on its old issue. Whatever is lost after this (the DELETE's
    // answer, the process, the POST's answer), the next push finishes the
    // move: the old worklog deleted (404: gone), the new issue searched when a
    // POST may have arrived, and posted only when no copy is there.
    ZK_TRY_ASSIGN(auto begun,
                  worklogs::begin_jira_change(*st.pool, worklog_id, row.jira_worklog_id, new_issue_key, stored(e)));
    if (begun == 0) return err("Worklog is not synced to Jira");
    jira::ChangeFailure failure = jira::ChangeFailure::Unknown;
    auto removed = client.delete_worklog(row.issue_key, row.jira_worklog_id, adjust, &failure);
    if (st.after_worklog_delete) st.after_worklog_delete();
    if (!removed.ok() && removed.code() != ErrorCode::not_found) {
        if (failure == jira::ChangeFailure::Refused) {
            ZK_TRY(worklogs::undo_jira_change(*st.pool, worklog_id, row.started_date));
        } else if (auto s = worklogs::note_unsettled(*st.pool, worklog_id, removed.error(), removed.code()); !s.ok()) {
            st.log("Failed to record sync error for worklog " + std::to_string(worklog_id) + ": " + s.error());
        }
        return std::move(removed).take_error();
    }
    ZK_TRY(worklogs::release_jira_copy(*st.pool, worklog_id, row.jira_worklog_id));
    ZK_TRY(worklogs::mark_push_attempt(*st.pool, worklog_id));
    auto added = client.add_worklog(new_issue_key, e.jira_started, jira_time_spent(e.duration_seconds), e.description,
                                    adjust, jira::EmptyComment::Clear, &failure);
    if (st.after_worklog_post) st.after_worklog_post();
    if (added.ok())
        return worklogs::store_jira_move(*st.pool, worklog_id, new_issue_key, stored(e), added->id, added->updated);

    // Gone from the old issue; on the new one only if the post arrived and
    // its answer was lost. The draft then keeps that unknown outcome as the
    // push's attempt mark, so the next push looks for the worklog on the new
    // issue (same author, start, time spent and note as sent here) before
    // posting it again; a refused post stored nothing and leaves no mark.
    ZK_TRY(worklogs::store_move_as_draft(*st.pool, worklog_id, new_issue_key, stored(e), added.error(), added.code(),
                                         failure == jira::ChangeFailure::Refused));
    return prefixed(
        "Deleted from the old task but couldn't be recreated on " + new_issue_key + " \u2014 kept as a pending draft: ",
        std::move(added).take_error());
}

}  // namespace zentik::commands
