#pragma once
// The settings table: text values under text keys (the keys the core itself
// uses are in db/setting_keys.hpp; the interface stores its own). Each
// function is one statement; callers that change several keys together hold
// the transaction and pass its connection.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::settings {

// One stored key and its value.
using Entry = std::pair<std::string, std::string>;

// The value of a key; none when the key is not stored.
Result<std::optional<std::string>> get(Pool& pool, std::string_view key);

// Every stored key, in the table's order.
Result<std::vector<Entry>> all(Pool& pool);
// The stored ones among the keys.
Result<std::vector<Entry>> values_of(Pool& pool, std::span<const char* const> keys);
// Every key that begins with "calendar_" (the meeting filters and defaults).
Result<std::vector<Entry>> calendar_entries(Pool& pool);

// Stores the value, replacing the key's old one.
Status set(Pool& pool, std::string_view key, std::string_view value);
Status set(Connection& conn, std::string_view key, std::string_view value);

Status remove(Pool& pool, std::string_view key);
Status remove(Connection& conn, std::string_view key);
// Removes every one of the keys.
Status remove_all(Pool& pool, std::span<const char* const> keys);
Status remove_all(Connection& conn, std::span<const char* const> keys);

}  // namespace zentik::db::settings
