/*
 * Runs the reads, upserts and deletes of the settings table and turns result rows into key and
 * value pairs. Statements over a fixed key are constants, while those over a list of keys are
 * built at each call with one bound placeholder per key. The overloads that take a Connection run
 * the same SQL as their Pool twins, but on the caller's connection, so the change can join a
 * transaction the caller holds.
 */
#include "db/settings.hpp"

#include "db/bind.hpp"
#include "db/columns.hpp"

namespace zentik::db::settings {

namespace {

constexpr std::string_view kGet = "SELECT value FROM settings WHERE key = ?1";
constexpr std::string_view kAll = "SELECT key, value FROM settings";
// A bare underscore in LIKE matches any one character, so it is escaped here: "calendar_hide_free"
// matches, "calendarXhide" does not.
constexpr std::string_view kCalendarEntries =
    "SELECT key, value FROM settings WHERE key LIKE 'calendar\\_%' ESCAPE '\\'";
// ?2 appears twice but is bound once, so the inserted and the updated value cannot differ.
constexpr std::string_view kSet =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2";
constexpr std::string_view kRemove = "DELETE FROM settings WHERE key = ?1";

// "{head} (?1, ?2, ...)" with one placeholder per key, and the keys as values.
struct KeyList {
    std::string sql;
    std::vector<Value> params;
};

// Each placeholder takes its number from the count of values pushed so far, which keeps text and
// parameters in step: two keys give "{head} (?1, ?2)". The head goes into the SQL as it is, so it
// must be fixed text, never input. No keys give "()", which SQLite accepts as a list that matches
// no row.
KeyList key_list(std::string_view head, std::span<const char* const> keys) {
    KeyList out{std::string(head) + " (", {}};
    out.params.reserve(keys.size());
    for (const char* key : keys) {
        if (!out.params.empty()) out.sql += ", ";
        // Pushed before the placeholder is written, because SQLite's numbered parameters begin at
        // 1.
        out.params.emplace_back(std::string(key));
        out.sql += "?" + std::to_string(out.params.size());
    }
    out.sql += ")";
    return out;
}

std::vector<Entry> entries(const std::vector<Row>& rows) {
    std::vector<Entry> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.emplace_back(row.text("key"), row.text("value"));
    return out;
}

std::vector<Value> pair_params(std::string_view key, std::string_view value) {
    return {std::string(key), std::string(value)};
}

}  // namespace

Result<std::optional<std::string>> get(Pool& pool, std::string_view key) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kGet, {std::string(key)}));
    // An unknown key is a success without a value, which keeps it apart from a stored empty text
    // and from a failed query.
    if (!row) return std::optional<std::string>{};
    return std::optional<std::string>(row->text("value"));
}

Result<std::vector<Entry>> all(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kAll));
    return entries(rows);
}

Result<std::vector<Entry>> values_of(Pool& pool, std::span<const char* const> keys) {
    const KeyList q = key_list("SELECT key, value FROM settings WHERE key IN", keys);
    ZK_TRY_ASSIGN(auto rows, pool.query(q.sql, q.params));
    return entries(rows);
}

Result<std::vector<Entry>> calendar_entries(Pool& pool) {
    std::vector<Entry> out;
    // Unlike entries(), this reads each column through a call that can fail, and hands the failure
    // on as the callback's status. A pair is appended only once both columns were read.
    ZK_TRY(pool.for_each(kCalendarEntries, {}, [&out](const Row& row) -> Status {
        ZK_TRY_ASSIGN(auto key, column_text(row, "key"));
        ZK_TRY_ASSIGN(auto value, column_text(row, "value"));
        out.emplace_back(std::move(key), std::move(value));
        return ok_status();
    }));
    return out;
}

Status set(Pool& pool, std::string_view key, std::string_view value) {
    return done(pool.execute(kSet, pair_params(key, value)));
}

Status set(Connection& conn, std::string_view key, std::string_view value) {
    return done(conn.execute(kSet, pair_params(key, value)));
}

Status remove(Pool& pool, std::string_view key) { return done(pool.execute(kRemove, {std::string(key)})); }

Status remove(Connection& conn, std::string_view key) { return done(conn.execute(kRemove, {std::string(key)})); }

// Being a single statement, it removes the keys together or, on failure, none of them, without a
// transaction of the caller's.
Status remove_all(Pool& pool, std::span<const char* const> keys) {
    const KeyList q = key_list("DELETE FROM settings WHERE key IN", keys);
    return done(pool.execute(q.sql, q.params));
}

Status remove_all(Connection& conn, std::span<const char* const> keys) {
    const KeyList q = key_list("DELETE FROM settings WHERE key IN", keys);
    return done(conn.execute(q.sql, q.params));
}

}  // namespace zentik::db::settings
