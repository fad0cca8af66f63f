#pragma once
// Strict column reading: a NULL where the record allows none, or a value of
// another storage type, is an error naming the column (unlike Row's own
// readers, which convert as SQLite does).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db {

Result<std::string> column_text(const Row& row, std::string_view column);
Result<std::optional<std::string>> column_opt_text(const Row& row, std::string_view column);
Result<std::int64_t> column_int(const Row& row, std::string_view column);
Result<bool> column_bool(const Row& row, std::string_view column);

}  // namespace zentik::db
