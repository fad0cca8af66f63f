#pragma once
// Small conversions every table module uses: optional values bound as NULL,
// and the row count of a write dropped where only success matters.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db {

inline Value nullable(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    return *v;
}

inline Value nullable(const std::optional<std::int64_t>& v) {
    if (!v) return nullptr;
    return *v;
}

inline Status done(Result<std::int64_t> changed) {
    if (!changed.ok()) return std::move(changed).take_error();
    return ok_status();
}

}  // namespace zentik::db
