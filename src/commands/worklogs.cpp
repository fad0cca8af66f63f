#include "commands/worklogs.hpp"

#include <utility>

namespace zentik::commands {

namespace {

constexpr const char* kProbeStatus = "SELECT sync_status FROM worklogs WHERE id = ?1";
constexpr const char* kDeleteWorklog = "DELETE FROM worklogs WHERE id = ?1";

// Appends a value and answers its placeholder number.
std::string add_param(std::vector<db::Value>& params, db::Value v) {
    params.push_back(std::move(v));
    return std::to_string(params.size());
}

// The status of a worklog, read inside the transaction that is about to change it.
Result<std::optional<std::string>> probe_status(db::Connection& conn, std::int64_t id) {
    ZK_TRY_ASSIGN(auto row, conn.query_one(kProbeStatus, {id}));
    if (!row) return std::optional<std::string>{};
    ZK_TRY_ASSIGN(auto status, column_text(*row, "sync_status"));
    return std::optional<std::string>(std::move(status));
}

}  // namespace

SqlStatement worklog_listing_query(const std::optional<WorklogFilter>& filter) {
    SqlStatement q;
    q.sql.assign(kWorklogSelect);
    q.sql += " WHERE 1=1";
    if (filter) {
        // Every column is named with its table: `issues`, joined in, has an
        // `issue_key` of its own, and a bare name would make the query ambiguous.
        auto clause = [&](const std::optional<std::string>& value, const char* condition) {
            if (!value) return;
            std::string n = add_param(q.params, *value);
            q.sql.append(" AND ").append(condition).append(" ?").append(n);
        };
        if (filter->sync_status && *filter->sync_status != "all") clause(filter->sync_status, "worklogs.sync_status =");
        clause(filter->issue_key, "worklogs.issue_key =");
        clause(filter->date, "worklogs.started_date =");
        clause(filter->date_from, "worklogs.started_date >=");
        clause(filter->date_to, "worklogs.started_date <=");
    }
    q.sql += " ORDER BY started_at DESC";
    return q;
}

Result<std::optional<SqlStatement>> worklog_update_statement(std::int64_t id, const WorklogChanges& changes,
                                                             const date::time_zone* zone) {
    SqlStatement s;
    std::vector<std::string> sets;
    // Values are bound as text, the duration in its decimal form; the columns'
    // integer affinity stores numbers as numbers.
    if (changes.duration_seconds)
        sets.push_back("duration_seconds = ?" + add_param(s.params, std::to_string(*changes.duration_seconds)));
    if (changes.description) sets.push_back("description = ?" + add_param(s.params, *changes.description));
    if (changes.started_at) {
        auto parsed = datetime::parse_rfc3339(*changes.started_at);
        if (!parsed.ok()) return err(invalid_started_at(parsed.error()));
        sets.push_back("started_at = ?" + add_param(s.params, *changes.started_at));
        sets.push_back("started_date = ?" + add_param(s.params, local_day(parsed->utc, zone)));
    }
    if (changes.issue_key) sets.push_back("issue_key = ?" + add_param(s.params, *changes.issue_key));
    if (sets.empty()) return std::optional<SqlStatement>{};

    // The CASE tests read the status before the update: an edited "error" row
    // goes back to "pending" without its error text; other rows keep both.
    sets.emplace_back("updated_at = datetime('now')");
    sets.emplace_back("sync_status = CASE WHEN sync_status = 'error' THEN 'pending' ELSE sync_status END");
    sets.emplace_back("sync_error = CASE WHEN sync_status = 'error' THEN NULL ELSE sync_error END");

    s.sql = "UPDATE worklogs SET ";
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i) s.sql += ", ";
        s.sql += sets[i];
    }
    s.sql += " WHERE id = ?" + add_param(s.params, std::to_string(id));
    return std::optional<SqlStatement>(std::move(s));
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
    auto parsed = datetime::parse_rfc3339(started_at);
    if (!parsed.ok()) return err(invalid_started_at(parsed.error()));
    std::string day = local_day(parsed->utc, ctx.state->clock->zone());
    ZK_TRY_ASSIGN(auto conn, ctx.state->pool->acquire());
    ZK_TRY(conn->execute(kInsertWorklog,
                         {std::move(issue_key), std::move(started_at), day, duration_seconds,
                          description.value_or("")}));
    // The row id is the connection's own, so the read-back stays on it.
    return worklog_by_id(*conn, conn->last_insert_rowid());
}

Result<BatchCreateResult> create_worklogs_batch(Context& ctx, WorklogDrafts items) {
    BatchCreateResult result;
    const date::time_zone* zone = ctx.state->clock->zone();
    // Each item stands on its own: no transaction, no early stop.
    for (auto& item : items.items) {
        auto parsed = datetime::parse_rfc3339(item.started_at);
        if (!parsed.ok()) {
            result.failed.push_back({item.issue_key, invalid_started_at(parsed.error())});
            continue;
        }
        auto inserted = ctx.state->pool->execute(
            kInsertWorklog, {item.issue_key, item.started_at, local_day(parsed->utc, zone), item.duration_seconds,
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
    // A push in flight holds the worklog's lease from its read to its outcome:
    // the edit waits for it, then sees the row as the push left it (a pushed
    // row is "synced" and refuses the edit), so Jira and the row never differ.
    auto lease = ctx.state->worklog_leases.acquire(id);
    // The status check and the write share one transaction.
    ZK_TRY_ASSIGN(auto tx, ctx.state->pool->write_tx());
    ZK_TRY_ASSIGN(auto status, probe_status(tx.conn(), id));
    if (!status) return err(kWorklogNotFound);
    if (*status == "synced") return err(kCannotEditSynced);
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
    ZK_TRY_ASSIGN(auto status, probe_status(tx.conn(), id));
    if (!status) return err(kWorklogNotFound);
    if (*status == "synced") return err(kCannotDeleteSynced);
    // The calendar decision that pointed at it keeps its "logged" status; the
    // foreign key clears its worklog id.
    ZK_TRY(tx.conn().execute(kDeleteWorklog, {id}));
    return tx.commit();
}

}  // namespace zentik::commands
