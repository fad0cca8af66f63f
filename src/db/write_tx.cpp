#include "db/pool.hpp"

namespace zentik::db {

WriteTx::WriteTx(PooledConnection conn) : conn_(std::move(conn)) {}

WriteTx::WriteTx(WriteTx&& o) noexcept : conn_(std::move(o.conn_)), done_(o.done_) { o.done_ = true; }

WriteTx::~WriteTx() { rollback(); }

Status WriteTx::commit() {
    if (done_ || !conn_) return err("the transaction has already ended");
    auto r = conn_->execute("COMMIT");
    if (!r.ok()) return std::move(r).take_error();  // still open: dropping it rolls back
    done_ = true;
    return ok_status();
}

void WriteTx::rollback() {
    if (done_ || !conn_) return;
    done_ = true;
    // A failed statement may already have ended the transaction (SQLite rolls
    // back by itself on some errors); the pool checks again on give-back.
    if (conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
}

}  // namespace zentik::db
