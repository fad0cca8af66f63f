#include "db/migration_fixes.hpp"
#include "db/schema.hpp"

namespace zentik::db::fixes {

Status add_kept_decision_copy_columns(Pool& pool) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    ZK_TRY_ASSIGN(auto present, tx->query_one("SELECT COUNT(*) AS n FROM pragma_table_info('calendar_kept_decisions') "
                                              "WHERE name = 'title'"));
    if (present && present->int64("n") > 0) return ok_status();
    // The columns and the triggers that fill them come together: a trigger
    // naming a missing column would fail every delete of a meeting.
    ZK_TRY(tx->exec_script(schema::kCalendarKeptDecisionCopyColumns));
    ZK_TRY(tx->exec_script(schema::kCalendarKeptDecisionTriggersWithCopy));
    return tx.commit();
}

}  // namespace zentik::db::fixes
