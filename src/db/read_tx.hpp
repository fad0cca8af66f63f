#pragma once
// A deferred read transaction on a connection the caller holds: the reads
// between begin and commit see one state of the database, as one statement
// would. Dropped without commit (an error on the way) it rolls back.
#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db {

class ReadTx {
public:
    // Runs "BEGIN" on the connection.
    static Result<ReadTx> begin(Connection& conn);
    ReadTx(ReadTx&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
    ReadTx& operator=(ReadTx&&) = delete;
    ~ReadTx();
    Status commit();

private:
    explicit ReadTx(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

}  // namespace zentik::db
