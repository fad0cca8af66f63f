#pragma once
// Shared pieces of the partners' record readers (Jira, the calendars): lists
// and maps of records, and whole answers read from text with the reader's
// positions.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::json::records {

inline constexpr json::Where kWhere = json::Where::WithPosition;

// A JSON array read item by item; the first failing item fails the list.
template <class T, class ReadItem>
std::optional<std::string> read_list(const json::Value& v, std::vector<T>& out, ReadItem read_item) {
    if (!v.is_array()) return json::type_error(v, "a sequence", kWhere);
    out.clear();
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
        T value{};
        if (auto e = read_item(item, value)) return e;
        out.push_back(std::move(value));
    }
    return std::nullopt;
}

// A JSON object read as a map from its keys; a repeated key keeps its last value.
template <class T, class ReadItem>
std::optional<std::string> read_map(const json::Value& v, std::map<std::string, T>& out, ReadItem read_item) {
    if (!v.is_object()) return json::type_error(v, "a map", kWhere);
    out.clear();
    for (const auto& [key, item] : v.members()) {
        T value{};
        if (auto e = read_item(item, value)) return e;
        out[key] = std::move(value);
    }
    return std::nullopt;
}

// Optional nested record: absent or null leaves `out` empty.
template <class T, class ReadItem>
void optional_record(json::ObjectReader& r, std::string_view key, std::optional<T>& out, ReadItem read_item) {
    r.optional_with(key, [&](const json::Value& v) -> std::optional<std::string> {
        T value{};
        if (auto e = read_item(v, value)) return e;
        out = std::move(value);
        return std::nullopt;
    });
}

// A list that reads empty when its key is absent; null is a type error.
template <class T, class ReadItem>
void list_or_empty(json::ObjectReader& r, std::string_view key, std::vector<T>& out, ReadItem read_item) {
    if (const json::Value* v = r.get(key)) r.fail_if(read_list(*v, out, read_item));
}

// Any JSON value kept as it is; null counts as absent.
inline void optional_any(json::ObjectReader& r, std::string_view key, std::optional<json::Json>& out) {
    const json::Value* v = r.get(key);
    if (v && !v->is_null()) out = v->to_json();
}

// Parses the text and reads the whole answer with `read(value, out)`.
template <class T, class Read>
Result<T> parse_with(std::string_view text, Read read) {
    auto parsed = json::parse(text);
    if (!parsed.ok()) return std::move(parsed).take_error();
    T out{};
    if (auto e = read(*parsed, out)) return err(std::move(*e));
    return out;
}

}  // namespace zentik::json::records
