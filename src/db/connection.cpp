/*
 * Runs SQL on one SQLite handle and turns result codes into errors and columns into values. Each
 * call takes its statement from a per-connection cache keyed by the SQL text, binds the
 * parameters, steps through the rows, and then resets and unbinds the statement through a guard
 * object, also when an error ends it early. Callers can collect rows, visit them one at a time, or
 * drive a cached statement themselves. The cache owns the prepared statements, so it has to be
 * destroyed before the handle closes.
 */
#include <sqlite3.h>

#include <list>
#include <string>
#include <unordered_map>

#include "db/pool.hpp"

namespace zentik::db {

namespace {

// Enough for every statement the application runs; statements built with a
// varying number of parameters push out the least recently used ones.
constexpr std::size_t kStatementCacheCapacity = 100;

// The class of the error is chosen from the full code, while the text shows only the low byte: 517
// (a busy snapshot) is printed as 5.
Error db_error(int code, const char* message) {
    return err(sqlite_error_code(code), sqlite_error_text(code & 0xff, message ? message : "unknown error"));
}

// Call this before anything else uses the handle, since SQLite keeps only the message of the
// latest call.
Error db_error(sqlite3* db, int code) { return db_error(code, sqlite3_errmsg(db)); }

// Semicolons count as blank, so "SELECT 1;;" is still one statement. An empty range is blank too.
bool only_blanks(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
    return true;
}

// Copies the column, so the value stays valid after the next step. Blobs become strings as well,
// and NULL becomes nullptr.
Value column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // The length comes from SQLite and not from a terminator, so text with embedded zero
            // bytes is kept whole. The pointer is fetched before the length because fetching it
            // may convert the value.
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            // SQLite returns a null pointer for a blob of length zero; the empty literal stands in
            // for it.
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
        default: return nullptr;
    }
}

// Reads column i into `dst`, reusing the string it already holds.
void assign_column(Value& dst, sqlite3_stmt* stmt, int i) {
    // Numbers and NULL own no buffer worth keeping, so they take the plain path.
    const int type = sqlite3_column_type(stmt, i);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        dst = column_value(stmt, i);
        return;
    }
    const char* p = type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))
                                        : static_cast<const char*>(sqlite3_column_blob(stmt, i));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
    // Assigning into the existing string keeps its capacity, which spares an allocation per row. A
    // NULL in between replaces the string, and the next text then allocates again.
    if (auto* s = std::get_if<std::string>(&dst))
        s->assign(p ? p : "", n);
    else
        dst = std::string(p ? p : "", n);
}

// Resets a cached statement however its use ends, so it holds no read lock
// and no bound text that is about to go away.
class StmtUse {
public:
    // The statement must not be null; callers return early on blank SQL before creating this.
    explicit StmtUse(sqlite3_stmt* s) : s_(s) {}
    ~StmtUse() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    // A copy would reset the statement while the other one is still stepping it.
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;

private:
    sqlite3_stmt* s_;
};

}  // namespace

// Extended codes carry their primary code in the low byte, so the mask lets every variant of busy
// or locked map to database_busy.
ErrorCode sqlite_error_code(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ErrorCode::database_busy : ErrorCode::database;
}

// Code 5 gives "error returned from database: (code: 5) database is locked".
std::string sqlite_error_text(int code, std::string_view message) {
    std::string out = "error returned from database: (code: ";
    out += std::to_string(code);
    out += ") ";
    out += message;
    return out;
}

// Prepared statements of one connection, most recently used first.
struct Connection::StmtCache {
    // The entry owns both the text that serves as the key and the statement. The match is on exact
    // text, so a different space makes a second entry.
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt;
    };
    std::list<Entry> lru;
    // Keys view the text held by the list nodes, which never move.
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;

    ~StmtCache() {
        for (auto& e : lru) sqlite3_finalize(e.stmt);
    }
};

// Takes ownership of the handle, which the destructor closes.
Connection::Connection(sqlite3* handle) : db_(handle), cache_(std::make_unique<StmtCache>()) {
    auto now = std::chrono::steady_clock::now();
    created_at = now;
    last_used = now;
}

Connection::~Connection() {
    cache_.reset();  // statements first, or the close is deferred
    sqlite3_close_v2(db_);
}

// Creates the file if it does not exist, then sets the connection up before handing it out.
Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file,
                                                     std::chrono::milliseconds busy_timeout) {
    sqlite3* db = nullptr;
    // NOMUTEX: a connection serves one operation at a time; the pool hands it over.
    int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The handle is null when SQLite could not allocate it; then only the generic text for the
        // code is available.
        Error e = db ? db_error(db, rc) : db_error(rc, sqlite3_errstr(rc));
        // A failed open may still leave a handle that has to be released. Closing null does
        // nothing, and the error already holds its own copy of the message.
        sqlite3_close_v2(db);
        return e;
    }
    auto conn = std::make_unique<Connection>(db);
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    // Foreign key enforcement is a setting of the connection and not of the file, so each open has
    // to turn it on.
    ZK_TRY(conn->exec_script("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"));
    return conn;
}

// Runs several statements in order, without parameters, caching or rows. Statements that finished
// before a failing one keep their effect unless the script or caller opened a transaction.
Status Connection::exec_script(std::string_view sql) {
    // sqlite3_exec needs terminated text, which a view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        Error e = db_error(rc, message ? message : sqlite3_errmsg(db_));
        // SQLite allocated this message, so it is freed here, after the error has copied it.
        sqlite3_free(message);
        return e;
    }
    return ok_status();
}

// Returns a statement that the cache still owns: callers reset it but never finalize it. Two uses
// of the same text get the same statement, so a visitor must not run the SQL that is currently
// being stepped.
Result<sqlite3_stmt*> Connection::prepare(std::string_view sql) {
    if (auto it = cache_->index.find(sql); it != cache_->index.end()) {
        // Splicing relinks the node without moving it, so the iterator and the key in the index
        // stay valid.
        cache_->lru.splice(cache_->lru.begin(), cache_->lru, it->second);
        return it->second->stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed because the view may be unterminated. The persistent flag tells SQLite
    // that the statement will be kept for long.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) {
        Error e = db_error(db_, rc);
        sqlite3_finalize(stmt);
        return e;
    }
    // SQLite compiles only the first statement and points tail at the rest. Running "DELETE ...;
    // DELETE ..." would silently skip the second, so it is refused.
    if (tail && !only_blanks(tail, sql.data() + sql.size())) {
        sqlite3_finalize(stmt);
        return err("only one statement can run here; use exec_script for several");
    }
    if (!stmt) return static_cast<sqlite3_stmt*>(nullptr);  // blank text: nothing to run
    // The text is copied into the node first, and the index key then views that copy and not the
    // caller's text.
    cache_->lru.push_front(StmtCache::Entry{std::string(sql), stmt});
    auto node = cache_->lru.begin();
    cache_->index.emplace(std::string_view(node->sql), node);
    // The new entry is at the front, so it is never the one dropped: the 101st pushes out the
    // entry unused for longest.
    if (cache_->lru.size() > kStatementCacheCapacity) {
        auto& last = cache_->lru.back();
        // The index entry goes before the node, as its key views the node's text.
        cache_->index.erase(std::string_view(last.sql));
        sqlite3_finalize(last.stmt);
        cache_->lru.pop_back();
    }
    return stmt;
}

// Binds by position, and the count must match exactly: SQLite would read a forgotten parameter as
// NULL without complaint.
Status Connection::bind(sqlite3_stmt* stmt, const std::vector<Value>& params) {
    int expected = sqlite3_bind_parameter_count(stmt);
    if (static_cast<std::size_t>(expected) != params.size())
        return err("statement expects " + std::to_string(expected) + " parameters, got " +
                   std::to_string(params.size()));
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] goes to index 1.
        int idx = static_cast<int>(i) + 1;
        const Value& v = params[i];
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<std::int64_t>(&v))
            rc = sqlite3_bind_int64(stmt, idx, *n);
        else if (const auto* d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(stmt, idx, *d);
        else if (const auto* s = std::get_if<std::string>(&v))
            // The text outlives the statement's use: bindings are cleared before returning.
            rc = sqlite3_bind_text64(stmt, idx, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
        else
            rc = sqlite3_bind_null(stmt, idx);
        if (rc != SQLITE_OK) return db_error(db_, rc);
    }
    return ok_status();
}

Result<std::int64_t> Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(sqlite3_stmt * stmt, prepare(sql));
    if (!stmt) return std::int64_t{0};
    // Created before binding, so a bind that fails halfway is cleared as well.
    StmtUse use(stmt);
    ZK_TRY(bind(stmt, params));
    int rc;
    // Rows, such as those of a RETURNING clause, are stepped over so that the statement runs to
    // its end.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) return db_error(db_, rc);
    // SQLite changes this count only on INSERT, UPDATE and DELETE; after another kind of statement
    // it is still that of the earlier change.
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

Result<std::vector<Row>> Connection::query(std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(sqlite3_stmt * stmt, prepare(sql));
    std::vector<Row> rows;
    if (!stmt) return rows;
    StmtUse use(stmt);
    ZK_TRY(bind(stmt, params));
    // Names are read per call, after the first step: that step re-prepares a
    // cached statement whose tables changed, so a "SELECT *" sees added columns.
    std::shared_ptr<const std::vector<std::string>> names;
    int ncol = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // Built once, on the first row, and then shared by all rows of the result.
        if (!names) {
            ncol = sqlite3_column_count(stmt);
            auto fresh = std::make_shared<std::vector<std::string>>();
            fresh->reserve(static_cast<std::size_t>(ncol));
            for (int i = 0; i < ncol; ++i) {
                const char* n = sqlite3_column_name(stmt, i);
                fresh->emplace_back(n ? n : "");
            }
            names = std::move(fresh);
        }
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(ncol));
        for (int i = 0; i < ncol; ++i) values.push_back(column_value(stmt, i));
        rows.emplace_back(names, std::move(values));
    }
    // An error after some rows discards them: the caller gets the complete result or the error.
    if (rc != SQLITE_DONE) return db_error(db_, rc);
    return rows;
}

// Visits rows without collecting them, so memory use does not grow with the result. An error from
// the visitor stops the loop and is returned.
Status Connection::for_each(std::string_view sql, const std::vector<Value>& params,
                            const std::function<Status(const Row&)>& visit) {
    ZK_TRY_ASSIGN(sqlite3_stmt * stmt, prepare(sql));
    if (!stmt) return ok_status();
    StmtUse use(stmt);
    ZK_TRY(bind(stmt, params));
    // One row object is refilled for each step, so a visitor must copy whatever it wants to keep.
    Row row(nullptr, {});
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!row.names_) {
            const int ncol = sqlite3_column_count(stmt);
            auto names = std::make_shared<std::vector<std::string>>();
            names->reserve(static_cast<std::size_t>(ncol));
            for (int i = 0; i < ncol; ++i) {
                const char* n = sqlite3_column_name(stmt, i);
                names->emplace_back(n ? n : "");
            }
            row.names_ = std::move(names);
            row.values_.resize(static_cast<std::size_t>(ncol));
        }
        for (std::size_t i = 0; i < row.values_.size(); ++i) assign_column(row.values_[i], stmt, static_cast<int>(i));
        ZK_TRY(visit(row));
    }
    if (rc != SQLITE_DONE) return db_error(db_, rc);
    return ok_status();
}

// Hands the visitor the statement itself, so columns are read in place with no Row built. Text
// views taken from it end with the next step.
Status Connection::for_each_row(std::string_view sql, const std::vector<Value>& params,
                                const std::function<Status(const CachedStatement&)>& visit) {
    ZK_TRY_ASSIGN(sqlite3_stmt * stmt, prepare(sql));
    if (!stmt) return ok_status();
    // Reset and unbound however this ends.
    const CachedStatement st(this, stmt);
    ZK_TRY(bind(stmt, params));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ZK_TRY(visit(st));
    if (rc != SQLITE_DONE) return db_error(db_, rc);
    return ok_status();
}

// Runs the query to its end and keeps the first row; further rows are dropped and are not an
// error.
Result<std::optional<Row>> Connection::query_one(std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(auto rows, query(sql, params));
    if (rows.empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows.front())};
}

Result<CachedStatement> Connection::statement(std::string_view sql) {
    ZK_TRY_ASSIGN(sqlite3_stmt * stmt, prepare(sql));
    // The other calls treat blank text as nothing to do, but here the caller expects a statement
    // to step.
    if (!stmt) return err("no statement to run in blank text");
    return CachedStatement(this, stmt);
}

// The source is emptied so that its destructor does not reset the statement the new owner is
// using.
CachedStatement::CachedStatement(CachedStatement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }

CachedStatement::~CachedStatement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// The text is not copied: it must stay alive until it is bound anew or this object is destroyed.
// The index starts at 1. A view with a null data pointer binds NULL, not an empty string.
Status CachedStatement::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) return db_error(conn_->db_, rc);
    return ok_status();
}

Status CachedStatement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) return db_error(conn_->db_, rc);
    return ok_status();
}

Status CachedStatement::bind(int index, double value) {
    int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) return db_error(conn_->db_, rc);
    return ok_status();
}

// True means a row is ready to read, false that the statement has finished.
Result<bool> CachedStatement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return db_error(conn_->db_, rc);
}

// Keeps the bindings, so a loop needs to bind again only what changes. The ignored code would
// repeat a failure that step already returned.
void CachedStatement::reset() { sqlite3_reset(stmt_); }

// Ask for the type before reading the column as another type, since a conversion leaves the
// reported type undefined.
ColumnType CachedStatement::column_type(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: return ColumnType::Integer;
        case SQLITE_FLOAT: return ColumnType::Float;
        case SQLITE_TEXT: return ColumnType::Text;
        case SQLITE_BLOB: return ColumnType::Blob;
        default: return ColumnType::Null;
    }
}

// Converts as SQLite does: NULL reads as 0 and the text "12abc" as 12.
std::int64_t CachedStatement::column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

std::string_view CachedStatement::column_text(int i) const {
    // Text of a blob is its bytes; text of a number is its decimal form.
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
    // NULL and empty text both give an empty view; column_type tells them apart. The view is valid
    // until the next step or reset.
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

int CachedStatement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view CachedStatement::column_name(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? std::string_view(n) : std::string_view();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, so 0 means a
// transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Takes the same path as any query, so it covers preparing, stepping and reading a row.
Status Connection::ping() {
    ZK_TRY_ASSIGN(auto rows, query("SELECT 1"));
    if (rows.size() != 1) return err("connection check returned no row");
    return ok_status();
}

}  // namespace zentik::db
