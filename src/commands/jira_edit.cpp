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
};

// The row, if it is a worklog Jira holds.
Result<SyncedRow> read_synced(db::Pool& pool, std::int64_t id, bool long_form) {
    ZK_TRY_ASSIGN(auto found, worklogs::read_jira_link(pool, id, long_form));
    if (!found) return err("Worklog not found");
    if (found->status != worklogs::SyncStatus::Synced) return err("Worklog is not synced to Jira");
    if (!found->jira_worklog_id) return err("Worklog has no Jira worklog ID");
    return SyncedRow{found->issue_key, *found->jira_worklog_id, found->duration_seconds, found->description,
                     found->started_at};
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

}  // namespace

Status jira_delete_worklog(Context& ctx, std::int64_t worklog_id) {
    auto& st = *ctx.state;
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, false));
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    ZK_TRY(client.delete_worklog(row.issue_key, row.jira_worklog_id, adjust));
    return worklogs::remove(*st.pool, worklog_id);
}

Status jira_update_worklog(Context& ctx, std::int64_t worklog_id, std::optional<std::int64_t> duration_seconds,
                           std::optional<std::string> description, std::optional<std::string> started_at) {
    if (duration_seconds) ZK_TRY(check_duration(*duration_seconds));
    if (description) ZK_TRY(check_note_length(*description));
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, true));
    ZK_TRY_ASSIGN(auto e, effective_values(row, duration_seconds, description, started_at, st.clock->zone()));

    ZK_TRY_ASSIGN(auto answer, client.update_worklog(row.issue_key, row.jira_worklog_id, e.jira_started,
                                                     jira_time_spent(e.duration_seconds), e.description, adjust));
    return worklogs::store_jira_update(*st.pool, worklog_id, stored(e), answer.id, answer.updated);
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
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, true));
    ZK_TRY_ASSIGN(auto e, effective_values(row, duration_seconds, description, started_at, st.clock->zone()));

    ZK_TRY(client.delete_worklog(row.issue_key, row.jira_worklog_id, adjust));
    auto added = client.add_worklog(new_issue_key, e.jira_started, jira_time_spent(e.duration_seconds), e.description,
                                    adjust, jira::EmptyComment::Clear);
    if (added.ok())
        return worklogs::store_jira_move(*st.pool, worklog_id, new_issue_key, stored(e), added->id, added->updated);

    // Gone from the old issue; on the new one only if the post arrived and
    // its answer was lost. The draft keeps that unknown outcome as the push's
    // attempt mark, so the next push looks for the worklog on the new issue
    // (same author, start and time spent as sent here) before posting it again.
    ZK_TRY(worklogs::store_move_as_draft(*st.pool, worklog_id, new_issue_key, stored(e), added.error(), added.code()));
    return prefixed(
        "Deleted from the old task but couldn't be recreated on " + new_issue_key + " \u2014 kept as a pending draft: ",
        std::move(added).take_error());
}

}  // namespace zentik::commands
