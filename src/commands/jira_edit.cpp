#include "commands/jira_edit.hpp"

#include "commands/jira_access.hpp"
#include "commands/jira_push.hpp"
#include "datetime/datetime.hpp"

namespace zentik::commands {

namespace {

constexpr std::string_view kReadShort = "SELECT issue_key, jira_worklog_id, sync_status FROM worklogs WHERE id = ?1";
constexpr std::string_view kReadLong =
    "SELECT issue_key, jira_worklog_id, sync_status, duration_seconds, description, started_at FROM worklogs WHERE "
    "id = ?1";
constexpr std::string_view kUpdated =
    "UPDATE worklogs SET duration_seconds = ?1, description = ?2, started_at = ?3, started_date = ?4, "
    "jira_worklog_id = ?5, jira_updated_at = ?6, updated_at = datetime('now') WHERE id = ?7";
constexpr std::string_view kMoved =
    "UPDATE worklogs SET issue_key = ?1, jira_worklog_id = ?2, jira_updated_at = ?3, duration_seconds = ?4, "
    "description = ?5, started_at = ?6, started_date = ?7, sync_status = 'synced', sync_error = NULL, updated_at = "
    "datetime('now') WHERE id = ?8";
constexpr std::string_view kMovedAsDraft =
    "UPDATE worklogs SET issue_key = ?1, jira_worklog_id = NULL, jira_updated_at = NULL, duration_seconds = ?2, "
    "description = ?3, started_at = ?4, started_date = ?5, sync_status = 'pending', sync_error = ?6, updated_at = "
    "datetime('now') WHERE id = ?7";

struct SyncedRow {
    std::string issue_key;
    std::string jira_worklog_id;
    std::int64_t duration_seconds = 0;
    std::string description;
    std::string started_at;
};

// The row, if it is a worklog Jira holds.
Result<SyncedRow> read_synced(db::Pool& pool, std::int64_t id, bool long_form) {
    ZK_TRY_ASSIGN(auto found, pool.query_one(long_form ? kReadLong : kReadShort, {id}));
    if (!found) return err("Worklog not found");
    if (found->text("sync_status") != "synced") return err("Worklog is not synced to Jira");
    auto jira_id = found->opt_text("jira_worklog_id");
    if (!jira_id) return err("Worklog has no Jira worklog ID");
    SyncedRow row{found->text("issue_key"), *jira_id, 0, {}, {}};
    if (long_form) {
        row.duration_seconds = found->int64("duration_seconds");
        row.description = found->text("description");
        row.started_at = found->text("started_at");
    }
    return row;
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
    if (!parsed.ok()) return err("Invalid date '" + e.started_at + "': " + parsed.error());
    e.started_date = datetime::format_date(datetime::local_date(parsed->utc, zone));
    return e;
}

Status executed(Result<std::int64_t> r) {
    if (!r.ok()) return std::move(r).take_error();
    return ok_status();
}

}  // namespace

Status jira_delete_worklog(Context& ctx, std::int64_t worklog_id) {
    auto& st = *ctx.state;
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, false));
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    ZK_TRY(client.delete_worklog(row.issue_key, row.jira_worklog_id, adjust));
    return executed(st.pool->execute("DELETE FROM worklogs WHERE id = ?1", {worklog_id}));
}

Status jira_update_worklog(Context& ctx, std::int64_t worklog_id, std::optional<std::int64_t> duration_seconds,
                           std::optional<std::string> description, std::optional<std::string> started_at) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, true));
    ZK_TRY_ASSIGN(auto e, effective_values(row, duration_seconds, description, started_at, st.clock->zone()));

    ZK_TRY_ASSIGN(auto answer, client.update_worklog(row.issue_key, row.jira_worklog_id, e.jira_started,
                                                     jira_time_spent(e.duration_seconds), e.description, adjust));
    return executed(st.pool->execute(kUpdated, {e.duration_seconds, e.description, e.started_at, e.started_date,
                                                answer.id, answer.updated, worklog_id}));
}

Status jira_move_worklog(Context& ctx, std::int64_t worklog_id, std::string new_issue_key,
                         std::optional<std::int64_t> duration_seconds, std::optional<std::string> description,
                         std::optional<std::string> started_at) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    const bool adjust = adjust_estimate_enabled(*st.pool);
    auto lease = st.worklog_leases.acquire(worklog_id);
    ZK_TRY_ASSIGN(auto row, read_synced(*st.pool, worklog_id, true));
    ZK_TRY_ASSIGN(auto e, effective_values(row, duration_seconds, description, started_at, st.clock->zone()));

    ZK_TRY(client.delete_worklog(row.issue_key, row.jira_worklog_id, adjust));
    auto added = client.add_worklog(new_issue_key, e.jira_started, jira_time_spent(e.duration_seconds), e.description,
                                    adjust);
    if (added.ok())
        return executed(st.pool->execute(kMoved, {new_issue_key, added->id, added->updated, e.duration_seconds,
                                                  e.description, e.started_at, e.started_date, worklog_id}));

    // Gone from the old issue, not on the new one: keep it as a draft that a later push sends again.
    ZK_TRY(executed(st.pool->execute(kMovedAsDraft, {new_issue_key, e.duration_seconds, e.description, e.started_at,
                                                     e.started_date, added.error(), worklog_id})));
    return err("Deleted from the old task but couldn't be recreated on " + new_issue_key +
               " \u2014 kept as a pending draft: " + added.error());
}

}  // namespace zentik::commands
