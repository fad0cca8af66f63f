#pragma once
// Lenient reading of members of partner answers that are taken when they have
// the expected type and replaced by a default otherwise (vendor-service answers).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace zentik::commands {

// The last member of that name (as any JSON map keeps it), or nullptr.
inline const json::Value* last_member(const json::Value& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    const json::Value* found = nullptr;
    for (const auto& [name, value] : v.members())
        if (name == key) found = &value;
    return found;
}

inline std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
    const json::Value* m = last_member(v, key);
    if (m && m->is_string()) return m->as_string();
    return std::nullopt;
}

// A JSON integer within the signed 64-bit range.
inline std::optional<std::int64_t> i64_member(const json::Value& v, std::string_view key) {
    const json::Value* m = last_member(v, key);
    if (!m) return std::nullopt;
    auto n = json::read_i64(*m);
    if (!n.ok()) return std::nullopt;
    return *n;
}

// A non-negative JSON integer.
inline std::optional<std::uint64_t> u64_member(const json::Value& v, std::string_view key) {
    const json::Value* m = last_member(v, key);
    if (!m) return std::nullopt;
    auto n = json::read_u64(*m);
    if (!n.ok()) return std::nullopt;
    return *n;
}

}  // namespace zentik::commands
