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
    ZK_TRY(tx->exec_script(schema::kCalendarKeptDecisionTriggersWithCopy));
    return tx.commit();
}

}  // namespace zentik::db::fixes
