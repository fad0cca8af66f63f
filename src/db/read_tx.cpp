/*
 * Wraps a borrowed connection in BEGIN and COMMIT; the destructor sends ROLLBACK only while a
 * transaction is still open.
 */
#include "db/read_tx.hpp"

#include "db/bind.hpp"

namespace zentik::db {

Result<ReadTx> ReadTx::begin(Connection& conn) {
    ZK_TRY(conn.execute("BEGIN"));
    return ReadTx(conn);
}

ReadTx::~ReadTx() {
    if (conn_ && conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
}

Status ReadTx::commit() { return done(conn_->execute("COMMIT")); }

}  // namespace zentik::db
