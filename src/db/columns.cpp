/*
 * Checks the variant that a row holds for a column against the type the caller asked for, and
 * copies the value out without converting it. Each failure passes through one error builder, so
 * the message starts with the column name and then says null or mismatch.
 */
#include "db/columns.hpp"

#include <utility>
#include <variant>

namespace zentik::db {

namespace {

// Text is the fallback. A blob also arrives here as a string, so it is reported as TEXT and passes
// the text readers.
const char* storage_type(const Value& v) {
    if (std::holds_alternative<std::nullptr_t>(v)) return "NULL";
    if (std::holds_alternative<std::int64_t>(v)) return "INTEGER";
    if (std::holds_alternative<double>(v)) return "REAL";
    return "TEXT";
}

Error decode_error(std::string_view column, std::string_view detail) {
    std::string out = "error occurred while decoding column \"";
    out.append(column).append("\": ").append(detail);
    return err(std::move(out));
}

// For an integer in a text column the detail reads "mismatched types; expected TEXT, found
// INTEGER".
Error mismatch(std::string_view column, const char* expected, const Value& found) {
    std::string detail = "mismatched types; expected ";
    detail.append(expected).append(", found ").append(storage_type(found));
    return decode_error(column, detail);
}

}  // namespace

Result<std::string> column_text(const Row& row, std::string_view column) {
    const Value& v = row.get(column);
    // NULL is tested before the type so that it gets its own message.
    if (std::holds_alternative<std::nullptr_t>(v)) return decode_error(column, "unexpected null");
    if (!std::holds_alternative<std::string>(v)) return mismatch(column, "TEXT", v);
    return std::get<std::string>(v);
}

Result<std::optional<std::string>> column_opt_text(const Row& row, std::string_view column) {
    const Value& v = row.get(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::optional<std::string>{};
    if (!std::holds_alternative<std::string>(v)) return mismatch(column, "TEXT", v);
    return std::optional<std::string>(std::get<std::string>(v));
}

Result<std::int64_t> column_int(const Row& row, std::string_view column) {
    const Value& v = row.get(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return decode_error(column, "unexpected null");
    // No numeric conversion: a REAL 2.0 is refused.
    if (!std::holds_alternative<std::int64_t>(v)) return mismatch(column, "INTEGER", v);
    return std::get<std::int64_t>(v);
}

Result<bool> column_bool(const Row& row, std::string_view column) {
    ZK_TRY_ASSIGN(auto i, column_int(row, column));
    // Every non-zero integer is true, so 2 reads as true; errors pass through from column_int.
    return i != 0;
}

}  // namespace zentik::db
