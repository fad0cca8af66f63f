/*
 * Finds a column of a result row by name and converts its stored value to the type asked for. The
 * readers go through get(), where a missing column and a NULL look the same; has() tells them
 * apart.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text.hpp"
#include "db/pool.hpp"

namespace zentik::db {

namespace {

// Shared by every row: what an unknown column reads as. Immutable.
const Value& null_value() {
    static const Value null{nullptr};
    return null;
}

// Reading a column in another type than stored follows SQLite's own conversions.
std::string as_text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[32];
        // Fifteen digits hide binary rounding, so 0.1 + 0.2 reads as 0.3; 32 bytes hold the
        // longest such text.
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    return {};
}

// A double is cut toward zero (2.9 gives 2, -2.9 gives -2), and text is read up to its first
// non-digit, so "12abc" gives 12 and "abc" gives 0.
std::int64_t as_int(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

double as_real(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
    return 0.0;
}

}  // namespace

Row::Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
    : names_(std::move(names)), values_(std::move(values)) {}

bool Row::has(std::string_view column) const {
    if (!names_) return false;
    for (const auto& n : *names_)
        if (zentik::text::iequals_ascii(n, column)) return true;
    return false;
}

const Value& Row::get(std::string_view column) const {
    if (!names_) return null_value();
    const std::size_t n = std::min(names_->size(), values_.size());
    for (std::size_t k = 0; k < n; ++k) {
        // Starts at the hint and wraps round: with 3 columns and the last one matched, hint_ is 3
        // and the search begins at index 0. With n at 0 the loop does not run, so nothing is
        // divided by zero.
        const std::size_t i = (hint_ + k) % n;
        if (zentik::text::iequals_ascii((*names_)[i], column)) {
            // Written even on a const Row, so two threads must not look up columns in the same Row
            // at once.
            hint_ = i + 1;
            return values_[i];
        }
    }
    return null_value();
}

bool Row::is_null(std::string_view column) const { return std::holds_alternative<std::nullptr_t>(get(column)); }

std::string Row::text(std::string_view column) const { return as_text(get(column)); }

std::optional<std::string> Row::opt_text(std::string_view column) const {
    const Value& v = get(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
    return as_text(v);
}

std::int64_t Row::int64(std::string_view column) const { return as_int(get(column)); }

std::optional<std::int64_t> Row::opt_int64(std::string_view column) const {
    const Value& v = get(column);
    if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
    return as_int(v);
}

double Row::real(std::string_view column) const { return as_real(get(column)); }

}  // namespace zentik::db
