#include <string>

#include "db/migration_fixes.hpp"
#include "db/schema.hpp"

namespace zentik::db::fixes {

namespace {

// Whether the table already has the column.
Result<bool> has_column(Connection& conn, std::string_view table, std::string_view column) {
    ZK_TRY_ASSIGN(auto present, conn.query_one("SELECT COUNT(*) AS n FROM pragma_table_info(?1) WHERE name = ?2",
                                               {std::string(table), std::string(column)}));
    return present && present->int64("n") > 0;
}

// One trigger that keeps, before `table`'s row goes, the decisions of the
// meetings under it. `account`, `calendar` and `event` name the rows the
// columns are read from (OLD for the deleted one); `rows` joins them.
std::string keep_trigger(std::string_view name, std::string_view table, std::string_view account,
                         std::string_view calendar, std::string_view event, std::string_view rows) {
    std::string sql;
    sql.append("DROP TRIGGER IF EXISTS ").append(name).append(";\n");
    sql.append("CREATE TRIGGER ").append(name).append(" BEFORE DELETE ON ").append(table).append(" BEGIN\n");
    sql.append(
        "    INSERT OR REPLACE INTO calendar_kept_decisions (provider, account_key, calendar_external_id,\n"
        "        event_external_id, series_id, title, starts_at, ends_at, event_id, status, issue_key, worklog_id,\n"
        "        source, created_at)\n");
    const std::string e = std::string(event) + ".";
    sql.append("    SELECT ").append(account).append(".provider, COALESCE(").append(account);
    sql.append(".external_id, ").append(account).append(".label), ").append(calendar).append(".external_id, ");
    sql.append(e).append("external_id, ").append(e).append("series_id,\n        ");
    sql.append(e).append("title, ").append(e).append("starts_at, ").append(e).append("ends_at, ");
    sql.append("COALESCE(d.first_event_id, ").append(e).append("id), ");
    sql.append("d.status, d.issue_key, d.worklog_id, d.source, d.created_at\n");
    sql.append(rows);
    sql.append(" AND NOT (d.status = 'logged' AND d.worklog_id IS NULL);\nEND;\n");
    return sql;
}

// The kept-decision triggers that also keep the meeting's title, start and
// first row, replacing the first ones under the same names.
std::string kept_decision_triggers_with_copy() {
    std::string sql = keep_trigger("calendar_keep_event_decision", "calendar_events", "a", "c", "OLD",
                                   "    FROM calendar_event_decisions d JOIN calendar_calendars c ON c.id = "
                                   "OLD.calendar_id\n"
                                   "    JOIN calendar_accounts a ON a.id = c.account_id\n"
                                   "    WHERE d.event_id = OLD.id");
    sql += keep_trigger("calendar_keep_calendar_decisions", "calendar_calendars", "a", "OLD", "e",
                        "    FROM calendar_events e JOIN calendar_event_decisions d ON d.event_id = e.id\n"
                        "    JOIN calendar_accounts a ON a.id = OLD.account_id\n"
                        "    WHERE e.calendar_id = OLD.id");
    sql += keep_trigger("calendar_keep_account_decisions", "calendar_accounts", "OLD", "c", "e",
                        "    FROM calendar_calendars c JOIN calendar_events e ON e.calendar_id = c.id\n"
                        "    JOIN calendar_event_decisions d ON d.event_id = e.id\n"
                        "    WHERE c.account_id = OLD.id");
    sql += "DROP TRIGGER IF EXISTS calendar_restore_kept_decision;";
    sql += schema::kCalendarRestoreKeptDecisionWithFirstRow;
    return sql;
}

}  // namespace

Status add_kept_decision_copy_columns(Pool& pool) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    ZK_TRY_ASSIGN(bool present, has_column(tx.conn(), "calendar_kept_decisions", "title"));
    if (present) return ok_status();
    // The triggers in place name none of these columns and go on working
    // until the next step replaces them by ones that fill them.
    ZK_TRY(tx->exec_script(schema::kCalendarKeptDecisionCopyColumns));
    return tx.commit();
}

Status add_decision_first_row(Pool& pool) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    ZK_TRY_ASSIGN(bool present, has_column(tx.conn(), "calendar_event_decisions", "first_event_id"));
    if (present) return ok_status();
    // The column and the triggers that fill it come together: a trigger
    // naming a missing column would fail every delete of a meeting.
    ZK_TRY(tx->exec_script(schema::kCalendarDecisionFirstRow));
    ZK_TRY(tx->exec_script(kept_decision_triggers_with_copy()));
    return tx.commit();
}

}  // namespace zentik::db::fixes
