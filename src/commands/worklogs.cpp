#include "commands/worklogs.hpp"

#include <utility>

namespace zentik::commands {

namespace {

using db::worklogs::SyncStatus;

}  // namespace

SqlStatement worklog_listing_query(const std::optional<WorklogFilter>& filter) {
    return db::worklogs::listing_query(filter);
}

Result<std::optional<SqlStatement>> worklog_update_statement(std::int64_t id, const WorklogChanges& changes,
                                                             const date::time_zone* zone) {
    if (changes.duration_seconds) ZK_TRY(check_duration(*changes.duration_seconds));
    db::worklogs::Changes stored{changes.issue_key, changes.duration_seconds, changes.description,
                                 std::nullopt, std::nullopt};
    if (changes.started_at) {
        // A start that does not parse is refused, so nothing is written that
        // could never be pushed; one that parses renews the day it is filed under.
        auto parsed = datetime::parse_rfc3339(*changes.started_at);
        if (!parsed.ok()) return err(invalid_started_at(parsed.error()));
        stored.started_at = changes.started_at;
        stored.started_date = local_day(parsed->utc, zone);
    }
    return db::worklogs::update_statement(id, stored);
}

Result<std::vector<Worklog>> get_worklogs(Context& ctx, std::optional<WorklogFilter> filter) {
    SqlStatement q = worklog_listing_query(filter);
    std::vector<Worklog> out;
    ZK_TRY(ctx.state->pool->for_each(q.sql, q.params, [&out](const db::Row& row) -> Status {
        ZK_TRY_ASSIGN(auto w, read_worklog(row));
        out.push_back(std::move(w));
        return ok_status();
    }));
    return out;
}

Result<Worklog> create_worklog(Context& ctx, std::string issue_key, std::string started_at,
                               std::int64_t duration_seconds, std::optional<std::string> description) {
    ZK_TRY(check_duration(duration_seconds));
    if (description) ZK_TRY(check_note_length(*description));
    auto parsed = datetime::parse_rfc3339(started_at);
    if (!parsed.ok()) return err(invalid_started_at(parsed.error()));
    std::string day = local_day(parsed->utc, ctx.state->clock->zone());
    ZK_TRY_ASSIGN(auto conn, ctx.state->pool->acquire());
    ZK_TRY_ASSIGN(auto id, db::worklogs::insert_pending(*conn, {std::move(issue_key), std::move(started_at), day,
                                                                duration_seconds, description.value_or("")}));
    // The row id is the connection's own, so the read-back stays on it.
    return worklog_by_id(*conn, id);
}

Result<BatchCreateResult> create_worklogs_batch(Context& ctx, WorklogDrafts items) {
    BatchCreateResult result;
    const date::time_zone* zone = ctx.state->clock->zone();
    // Each item stands on its own: no transaction, no early stop.
    for (auto& item : items.items) {
        if (auto length = check_duration(item.duration_seconds); !length.ok()) {
            result.failed.push_back({item.issue_key, length.error()});
            continue;
        }
        if (item.description) {
            if (auto fits = check_note_length(*item.description); !fits.ok()) {
                result.failed.push_back({item.issue_key, fits.error()});
                continue;
            }
        }
        auto parsed = datetime::parse_rfc3339(item.started_at);
        if (!parsed.ok()) {
            result.failed.push_back({item.issue_key, invalid_started_at(parsed.error())});
            continue;
        }
        auto inserted = db::worklogs::insert_pending(
            *ctx.state->pool, {item.issue_key, item.started_at, local_day(parsed->utc, zone), item.duration_seconds,
                               item.description.value_or("")});
        if (!inserted.ok()) {
            result.failed.push_back({item.issue_key, inserted.error()});
            continue;
        }
        ++result.created;
    }
    return result;
}

Result<Worklog> update_worklog(Context& ctx, std::int64_t id, std::optional<std::string> issue_key,
                               std::optional<std::int64_t> duration_seconds, std::optional<std::string> description,
                               std::optional<std::string> started_at) {
    if (description) ZK_TRY(check_note_length(*description));
    // A push in flight holds the worklog's lease from its read to its outcome:
    // the edit waits for it, then sees the row as the push left it (a pushed
    // row is "synced" and refuses the edit), so Jira and the row never differ.
    auto lease = ctx.state->worklog_leases.acquire(id);
    // The status check and the write share one transaction.
    ZK_TRY_ASSIGN(auto tx, ctx.state->pool->write_tx());
    ZK_TRY_ASSIGN(auto status, db::worklogs::status_of(tx.conn(), id));
    if (!status) return err(kWorklogNotFound);
    if (*status == SyncStatus::Synced) return err(kCannotEditSynced);
    WorklogChanges changes{std::move(issue_key), duration_seconds, std::move(description), std::move(started_at)};
    ZK_TRY_ASSIGN(auto update, worklog_update_statement(id, changes, ctx.state->clock->zone()));
    if (update) ZK_TRY(tx.conn().execute(update->sql, update->params));
    ZK_TRY(tx.commit());
    return worklog_by_id(tx.conn(), id);
}

Status delete_worklog(Context& ctx, std::int64_t id) {
    // Never between a push's read and its outcome (see update_worklog).
    auto lease = ctx.state->worklog_leases.acquire(id);
    ZK_TRY_ASSIGN(auto tx, ctx.state->pool->write_tx());
    ZK_TRY_ASSIGN(auto status, db::worklogs::status_of(tx.conn(), id));
    if (!status) return err(kWorklogNotFound);
    if (*status == SyncStatus::Synced) return err(kCannotDeleteSynced);
    // The calendar decision that pointed at it keeps its "logged" status; the
    // foreign key clears its worklog id.
    ZK_TRY(db::worklogs::remove(tx.conn(), id));
    return tx.commit();
}

}  // namespace zentik::commands
