#include "commands/worklogs.hpp"

#include <array>
#include <iterator>
#include <utility>

#include "commands/jira_access.hpp"
#include "commands/jira_push.hpp"
#include "common/text.hpp"

namespace zentik::commands {

namespace {

using db::worklogs::SyncStatus;

// A row Jira is known not to hold goes.
Status done_removing(state::AppState& st, std::int64_t id) { return db::worklogs::remove(*st.pool, id); }

// The fields of a worklog record in the order its JSON lists them (that of
// to_json), with the column each is read from and how.
// Code: an error code by its wire name; a name this build does not know reads
// as null, as the record reader reads it.
enum class FieldKind { Int, Text, OptText, Code };
struct Field {
    std::string_view name;
    FieldKind kind;
};
constexpr Field kWorklogFields[] = {
    {"id", FieldKind::Int},
    {"issue_key", FieldKind::Text},
    {"started_at", FieldKind::Text},
    {"duration_seconds", FieldKind::Int},
    {"description", FieldKind::Text},
    {"sync_status", FieldKind::Text},
    {"jira_worklog_id", FieldKind::OptText},
    {"sync_error", FieldKind::OptText},
    {"sync_error_code", FieldKind::Code},
    {"created_at", FieldKind::Text},
    {"updated_at", FieldKind::Text},
    {"issue_summary", FieldKind::OptText},
    {"issue_parent_key", FieldKind::OptText},
    {"issue_parent_summary", FieldKind::OptText},
    {"issue_status", FieldKind::OptText},
    {"calendar_event_title", FieldKind::OptText},
    {"calendar_event_color", FieldKind::OptText},
};
constexpr std::size_t kFieldCount = std::size(kWorklogFields);
using FieldColumns = std::array<int, kFieldCount>;

// The column of each field, matched by name as the record reader matches
// them (ignoring ASCII case); none when a column is missing or its name is
// not unique (a legacy table of another shape), where the reader answers.
std::optional<FieldColumns> field_columns(const db::CachedStatement& st) {
    FieldColumns cols{};
    const int n = st.column_count();
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        int found = -1;
        for (int i = 0; i < n; ++i) {
            if (!zentik::text::iequals_ascii(st.column_name(i), kWorklogFields[f].name)) continue;
            if (found >= 0) return std::nullopt;
            found = i;
        }
        if (found < 0) return std::nullopt;
        cols[f] = found;
    }
    return cols;
}

// Whether every value of the row reads as its field without a fault (an
// integer, a text, a text or NULL); the record reader handles the rest.
bool usual_types(const db::CachedStatement& st, const FieldColumns& cols) {
    using T = db::ColumnType;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        const T type = st.column_type(cols[f]);
        switch (kWorklogFields[f].kind) {
            case FieldKind::Int:
                if (type != T::Integer) return false;
                break;
            case FieldKind::Text:
                if (type != T::Text) return false;
                break;
            case FieldKind::OptText:
            case FieldKind::Code:
                if (type != T::Text && type != T::Null) return false;
                break;
        }
    }
    return true;
}

void write_worklog(json::Writer& w, const db::CachedStatement& st, const FieldColumns& cols) {
    w.begin_object();
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        w.key(kWorklogFields[f].name);
        const int c = cols[f];
        if (kWorklogFields[f].kind == FieldKind::Int)
            w.integer(st.column_int(c));
        else if (st.column_type(c) == db::ColumnType::Null)
            w.null();
        else if (kWorklogFields[f].kind == FieldKind::Code && !error_code_named(st.column_text(c)))
            w.null();
        else
            w.string(st.column_text(c));
    }
    w.end_object();
}

}  // namespace

SqlStatement worklog_listing_query(const std::optional<WorklogFilter>& filter) {
    return db::worklogs::listing_query(filter);
}

Result<std::optional<SqlStatement>> worklog_update_statement(std::int64_t id, const WorklogChanges& changes,
                                                             const date::time_zone* zone) {
    if (changes.duration_seconds) ZK_TRY(check_duration(*changes.duration_seconds));
    db::worklogs::Changes stored{changes.issue_key, changes.duration_seconds, changes.description, std::nullopt,
                                 std::nullopt};
    if (changes.started_at) {
        // A start that does not parse is refused, so nothing is written that
        // could never be pushed; one that parses renews the day it is filed under.
        auto parsed = datetime::parse_rfc3339(*changes.started_at);
        if (!parsed.ok()) return reworded(std::move(parsed).take_error(), invalid_started_at);
        stored.started_at = changes.started_at;
        stored.started_date = filing_day(*parsed, zone);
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

Result<json::Rendered> get_worklogs_text(Context& ctx, std::optional<WorklogFilter> filter) {
    SqlStatement q = worklog_listing_query(filter);
    json::Rendered out;
    out.text.reserve(64 * 1024);
    json::Writer w(out.text);
    std::optional<FieldColumns> cols;
    bool unusual = false;
    w.begin_array();
    Status read = ctx.state->pool->for_each_row(q.sql, q.params, [&](const db::CachedStatement& st) -> Status {
        if (!cols) cols = field_columns(st);
        if (!cols || !usual_types(st, *cols)) {
            unusual = true;
            return err("unusual row");  // ends the statement; the records answer below
        }
        write_worklog(w, st, *cols);
        return ok_status();
    });
    if (unusual) {
        // The record reader's reading, with its errors, for a database this
        // program did not write alike.
        ZK_TRY_ASSIGN(auto records, get_worklogs(ctx, std::move(filter)));
        return json::Rendered{json::dump_text(json::Json(records), false)};
    }
    ZK_TRY(read);
    w.end_array();
    return out;
}

Result<Worklog> create_worklog(Context& ctx, std::string issue_key, std::string started_at,
                               std::int64_t duration_seconds, std::optional<std::string> description) {
    ZK_TRY(check_duration(duration_seconds));
    if (description) ZK_TRY(check_note_length(*description));
    auto parsed = datetime::parse_rfc3339(started_at);
    if (!parsed.ok()) return reworded(std::move(parsed).take_error(), invalid_started_at);
    std::string day = filing_day(*parsed, ctx.state->clock->zone());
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
        auto inserted =
            db::worklogs::insert_pending(*ctx.state->pool, {item.issue_key, item.started_at, filing_day(*parsed, zone),
                                                            item.duration_seconds, item.description.value_or("")});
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
    // A push of another process holds the row's claim instead: the edit is
    // refused while it lasts, and a push meanwhile leaves the row to the edit.
    auto lease = ctx.state->worklog_leases.acquire(id);
    ZK_TRY_ASSIGN(auto claim, claim_row(*ctx.state->pool, id));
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
    namespace worklogs = db::worklogs;
    auto& st = *ctx.state;
    // Never between a push's read and its outcome (see update_worklog).
    auto lease = st.worklog_leases.acquire(id);
    ZK_TRY_ASSIGN(auto claim, claim_row(*st.pool, id));
    ZK_TRY_ASSIGN(auto found, worklogs::read_for_push(*st.pool, id));
    if (!found) return err(kWorklogNotFound);
    const worklogs::PushRow& row = *found;
    const auto state = worklogs::jira_state(row);
    if (state == worklogs::JiraState::Synced) return err(kCannotDeleteSynced);
    if (state == worklogs::JiraState::Local) {
        ZK_TRY_ASSIGN(auto tx, st.pool->write_tx());
        ZK_TRY_ASSIGN(auto status, worklogs::status_of(tx.conn(), id));
        if (!status) return err(kWorklogNotFound);
        if (*status == SyncStatus::Synced) return err(kCannotDeleteSynced);
        // The calendar decision that pointed at it keeps its "logged" status; the
        // foreign key clears its worklog id.
        ZK_TRY(worklogs::remove(tx.conn(), id));
        return tx.commit();
    }
    // The row holds a worklog in Jira, or may: it goes there too, or the next
    // import would bring it back (and a row logged again beside it would
    // count the hour twice).
    auto client = client_for_state(st);
    if (!client.ok())
        return prefixed("This worklog may be in Jira, which cannot be reached, so it was not deleted: ",
                        std::move(client).take_error());
    const bool adjust = adjust_estimate_enabled(*st.pool);
    if (state == worklogs::JiraState::MaybePosted) {
        auto sent = last_sent(row);
        if (!sent) return done_removing(st, id);
        auto copy = find_pushed_copy(st, *client, *sent, id);
        if (!copy.ok())
            return prefixed("This worklog may be in Jira, so it was not deleted: ", std::move(copy).take_error());
        if (!*copy) return done_removing(st, id);
        return settle_removal(st, *client, id, sent->issue_key, (*copy)->id, adjust);
    }
    return settle_removal(st, *client, id, worklogs::held_issue(row), *row.jira_worklog_id, adjust);
}

}  // namespace zentik::commands
