// Field-by-field reading of one record, with the duplicate, missing-field and
// type rules and the array form of records.
#include <algorithm>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace zentik::json {

// Accepts an object, or an array when fields are declared; anything else sets the error at once.
// For an object the reader keeps a pointer to v, so v must outlive it.
ObjectReader::ObjectReader(const Value& v, std::string record_name, Where where, std::vector<std::string> fields)
    : name_(std::move(record_name)), where_(where), fields_(std::move(fields)) {
    if (v.is_object()) {
        obj_ = &v;
        return;
    }
    if (v.is_array() && !fields_.empty()) {
        // The array form: item i is the field declared i-th.
        const auto& items = v.items();
        array_length_ = items.size();
        std::vector<Member> members;
        // Surplus items are left out, and a short array gives fewer members; array_length_ keeps
        // the real count for the check in get.
        for (std::size_t i = 0; i < items.size() && i < fields_.size(); ++i) members.emplace_back(fields_[i], items[i]);
        Value as_object = Value::object(std::move(members));
        // Both positions are carried over so that errors on the built object point at the array in
        // the text.
        as_object.set_position(v.position());
        as_object.set_start_position(v.start_position());
        from_array_ = std::move(as_object);
        if (items.size() > fields_.size()) {
            // Only noted in surplus_ and not passed to fail: an error set here would make get
            // return null for the declared fields.
            if (where_ == Where::WithPosition) {
                // Found when the text goes on after the last field, on the first surplus item.
                Position p = items[fields_.size()].start_position();
                if (p.line != 0) ++p.column;
                surplus_ = with_position("trailing characters", p, where_);
            } else {
                surplus_ = "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array";
            }
        }
        return;
    }
    fail(type_error(v, "struct " + name_, where_));
}

// The first error wins, so the message names the first problem met even though callers go on
// reading with placeholder values.
void ObjectReader::fail(std::string message) {
    if (!error_) error_ = std::move(message);
}

void ObjectReader::fail_at(std::string message, Position pos) { fail(with_position(std::move(message), pos, where_)); }

const Value* ObjectReader::get(std::string_view key) {
    if (error_) return nullptr;
    const Value* obj = object();
    if (!obj) return nullptr;
    if (from_array_) {
        auto it = std::find(fields_.begin(), fields_.end(), key);
        const auto index = static_cast<std::size_t>(it - fields_.begin());
        // A declared field beyond the array's end is an error even if it is optional: with three
        // fields and two items, asking for the third reports invalid length 2.
        if (it != fields_.end() && index >= array_length_) {
            const std::size_t n = fields_.size();
            fail_at("invalid length " + std::to_string(array_length_) + ", expected struct " + name_ + " with " +
                        std::to_string(n) + (n == 1 ? " element" : " elements"),
                    obj->position());
            return nullptr;
        }
    }
    const Value* found = nullptr;
    for (const auto& [name, value] : obj->members()) {
        // The search runs on after a match, since only a full pass finds a repeat. A key that is
        // not asked for is not checked.
        if (name != key) continue;
        if (found) {
            fail_at("duplicate field `" + std::string(key) + "`", value.key_position());
            return nullptr;
        }
        found = &value;
    }
    return found;
}

// A null from get without an error means the key is absent. object() can be used then, because the
// constructor sets an error for a value in neither form.
const Value* ObjectReader::get_required(std::string_view key) {
    const Value* v = get(key);
    if (!v && !error_) {
        // Known only once the whole object has been read: placed at its end.
        fail_at("missing field `" + std::string(key) + "`", object()->position());
    }
    return v;
}

namespace {

template <class T, class Read>
T take(ObjectReader& r, const Value* v, Read read) {
    // Null means an error that is already set or, for string_list_or_empty, a key that is absent.
    if (!v) return T{};
    auto res = read(*v, r.where());
    if (!res.ok()) {
        r.fail(res.error());
        // A placeholder: the caller must look at the reader's error before using the record.
        return T{};
    }
    return std::move(res).value();
}

template <class T, class Read>
std::optional<T> take_optional(ObjectReader& r, const Value* v, Read read) {
    // An absent key and a JSON null are the same here; after an error in get the result is also
    // nullopt, with the error kept in the reader.
    if (!v || v->is_null()) return std::nullopt;
    auto res = read(*v, r.where());
    if (!res.ok()) {
        r.fail(res.error());
        return std::nullopt;
    }
    return std::move(res).value();
}

}  // namespace

std::string ObjectReader::required_string(std::string_view key) {
    return take<std::string>(*this, get_required(key), read_string);
}
std::optional<std::string> ObjectReader::optional_string(std::string_view key) {
    return take_optional<std::string>(*this, get(key), read_string);
}
bool ObjectReader::required_bool(std::string_view key) { return take<bool>(*this, get_required(key), read_bool); }
std::optional<bool> ObjectReader::optional_bool(std::string_view key) {
    return take_optional<bool>(*this, get(key), read_bool);
}
std::int64_t ObjectReader::required_i64(std::string_view key) {
    return take<std::int64_t>(*this, get_required(key), read_i64);
}
std::optional<std::int64_t> ObjectReader::optional_i64(std::string_view key) {
    return take_optional<std::int64_t>(*this, get(key), read_i64);
}
std::uint64_t ObjectReader::required_u64(std::string_view key) {
    return take<std::uint64_t>(*this, get_required(key), read_u64);
}
std::optional<std::uint64_t> ObjectReader::optional_u64(std::string_view key) {
    return take_optional<std::uint64_t>(*this, get(key), read_u64);
}
std::optional<double> ObjectReader::optional_f64(std::string_view key) {
    return take_optional<double>(*this, get(key), read_f64);
}
// Built on take, not take_optional: an absent key gives an empty list, but a JSON null is passed
// on to read_string_list.
std::vector<std::string> ObjectReader::string_list_or_empty(std::string_view key) {
    return take<std::vector<std::string>>(*this, get(key), read_string_list);
}

}  // namespace zentik::json
