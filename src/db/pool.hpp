#pragma once
// The one way to the SQLite database: a small connection pool, write
// transactions begun with BEGIN IMMEDIATE, and the orderly close at exit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zentik::db {

// A value bound to a statement parameter or read from a column.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One row of a result, read by column name (legacy databases order columns differently).
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values);
    bool is_null(std::string_view column) const;
    std::string text(std::string_view column) const;  // NULL reads as ""
    std::optional<std::string> opt_text(std::string_view column) const;
    std::int64_t int64(std::string_view column) const;  // NULL reads as 0
    std::optional<std::int64_t> opt_int64(std::string_view column) const;
    double real(std::string_view column) const;
    // Whether the result has a column of that name (names compare ignoring ASCII case).
    bool has(std::string_view column) const;
    const Value& at(std::size_t index) const { return values_[index]; }
    // The value of a column; an unknown column reads as NULL.
    const Value& get(std::string_view column) const;
    std::size_t size() const { return values_.size(); }

private:
    friend class Connection;
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
    // Readers ask for columns in the same order on every row: the next lookup
    // starts where the last one matched.
    mutable std::size_t hint_ = 0;
};

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Connection;

// One cached statement of a connection, bound and stepped by its user: for a
// lookup run once per item of a list, and for long results read by column
// position without copying every value into a Row. Reset and unbound when
// destroyed. It stays valid while its connection lives and fewer than the
// cache's capacity of other statements are prepared on it meanwhile.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& o) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    // Bound text must stay alive until the statement is reset.
    Status bind(int index, std::string_view text);
    Status bind(int index, std::int64_t value);
    Status bind(int index, double value);
    // Steps once: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Ready to be bound and stepped again (bindings are kept until rebound).
    void reset();

    ColumnType column_type(int i) const;
    std::int64_t column_int(int i) const;
    // A column of the current row as text (a blob as its bytes, NULL as empty);
    // valid until the next step or reset.
    std::string_view column_text(int i) const;
    int column_count() const;
    // The name of a result column (its alias when it has one).
    std::string_view column_name(int i) const;

private:
    friend class Connection;
    CachedStatement(Connection* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
    Connection* conn_;
    sqlite3_stmt* stmt_;
};

// An open SQLite connection (owned by the pool). Statements are prepared and
// cached per connection, so repeated statements are cheap.
class Connection {
public:
    explicit Connection(sqlite3* handle);
    ~Connection();
    // Opens a connection with this application's settings: read-write, created
    // when missing, foreign keys on, write-ahead log, the given busy timeout.
    static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file,
                                                    std::chrono::milliseconds busy_timeout);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements without parameters (DDL, PRAGMA, BEGIN ...).
    Status exec_script(std::string_view sql);
    // One statement; returns the number of changed rows.
    Result<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {});
    Result<std::vector<Row>> query(std::string_view sql, const std::vector<Value>& params = {});
    Result<std::optional<Row>> query_one(std::string_view sql, const std::vector<Value>& params = {});
    // Streams the rows to `visit` without keeping them: one Row is reused, so
    // long listings allocate per row only what the visitor copies out. The
    // first error of `visit` ends the query and is returned.
    Status for_each(std::string_view sql, const std::vector<Value>& params,
                    const std::function<Status(const Row&)>& visit);
    // Streams the rows as the statement itself, read by column position:
    // nothing is copied per row. The statement is reset when this returns.
    Status for_each_row(std::string_view sql, const std::vector<Value>& params,
                        const std::function<Status(const CachedStatement&)>& visit);
    // A cached statement to bind and step directly (blank text is an error here).
    Result<CachedStatement> statement(std::string_view sql);
    std::int64_t last_insert_rowid() const;
    // True while a transaction is open on the connection (not in autocommit mode).
    bool in_transaction() const;
    // The check before reuse: a trivial statement that must succeed.
    Status ping();

    sqlite3* handle() const { return db_; }

    // Creation time and last use, kept by the pool.
    std::chrono::steady_clock::time_point created_at;
    std::chrono::steady_clock::time_point last_used;

private:
    friend class CachedStatement;
    struct StmtCache;
    // The cached statement for this text (nullptr for blank text).
    Result<sqlite3_stmt*> prepare(std::string_view sql);
    Status bind(sqlite3_stmt* stmt, const std::vector<Value>& params);

    sqlite3* db_;
    std::unique_ptr<StmtCache> cache_;
};

// "error returned from database: (code: N) message"
std::string sqlite_error_text(int code, std::string_view message);

// The error code for an SQLite result code: the write lock held by another
// connection (BUSY, LOCKED) is database_busy, anything else database.
ErrorCode sqlite_error_code(int code);

inline constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    std::chrono::milliseconds busy_timeout{5'000};
    // How often idle and old connections are looked for and closed.
    std::chrono::milliseconds sweep_interval{30'000};
};

class Pool;

// A connection on loan from the pool; given back when destroyed.
class PooledConnection {
public:
    PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
    PooledConnection(PooledConnection&&) noexcept;
    PooledConnection& operator=(PooledConnection&&) noexcept;
    ~PooledConnection();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }
    Connection* get() { return conn_.get(); }
    // False once moved from.
    explicit operator bool() const { return conn_ != nullptr; }

private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> conn_;
};

// A write transaction ("BEGIN IMMEDIATE"). Dropped without commit() it rolls back
// before the connection goes back to the pool.
class WriteTx {
public:
    // Takes over a connection on which the transaction has already begun
    // (Pool::write_tx does both).
    explicit WriteTx(PooledConnection conn);
    WriteTx(WriteTx&&) noexcept;
    WriteTx& operator=(WriteTx&&) = delete;
    ~WriteTx();
    Connection& conn() { return *conn_; }
    Connection* operator->() { return &*conn_; }
    Status commit();
    // Ends the transaction without keeping anything (what dropping it does).
    void rollback();

private:
    PooledConnection conn_;
    bool done_ = false;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    // Opens the pool for a database file (created when missing) and opens one
    // connection at once so that an unusable database fails here. The error is
    // the storage error alone; start-up puts its own words in front.
    static Result<std::shared_ptr<Pool>> open(const std::filesystem::path& file, PoolOptions options = {});
    ~Pool();

    // Waits first come, first served, at most acquire_timeout (kPoolTimedOut).
    Result<PooledConnection> acquire();
    // A connection with "BEGIN IMMEDIATE" run on it; a busy lock fails after the busy timeout.
    Result<WriteTx> write_tx();

    // Single auto-committed statements on a pooled connection.
    Result<std::int64_t> execute(std::string_view sql, const std::vector<Value>& params = {});
    Result<std::vector<Row>> query(std::string_view sql, const std::vector<Value>& params = {});
    Result<std::optional<Row>> query_one(std::string_view sql, const std::vector<Value>& params = {});
    Status for_each(std::string_view sql, const std::vector<Value>& params,
                    const std::function<Status(const Row&)>& visit);
    Status for_each_row(std::string_view sql, const std::vector<Value>& params,
                        const std::function<Status(const CachedStatement&)>& visit);

    // Closes the pool: acquiring fails from now on (waiters are woken with
    // kPoolClosed), idle connections close now, loaned ones when given back.
    void close();

    // Checkpoint (TRUNCATE), close the pool, wait up to 500 ms for loans to come back. Never fails.
    // Afterwards every acquire fails with kPoolClosed; loaned connections close when given back.
    void shutdown();
    // shutdown() bounded to `bound` (2 s at exit); returns when done or when the bound passes.
    void shutdown_blocking(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

    // Read by tests only: connections open right now, and callers queued for one.
    std::size_t open_connections() const;
    std::size_t waiting() const;
    const std::filesystem::path& file() const;

    // Called by PooledConnection.
    void give_back(std::unique_ptr<Connection> conn);

private:
    struct Impl;
    explicit Pool(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentik::db
