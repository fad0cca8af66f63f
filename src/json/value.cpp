// The DOM itself: construction, lookup and conversion to and from nlohmann's DOM.
#include "json/value.hpp"

#include <cstdint>

namespace zentik::json {

Value Value::null() { return Value{}; }

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.b_ = b;
    return v;
}

Value Value::integer(std::int64_t i) {
    Value v;
    v.kind_ = Kind::Int;
    v.i_ = i;
    return v;
}

Value Value::uinteger(std::uint64_t u) {
    Value v;
    v.kind_ = Kind::UInt;
    v.u_ = u;
    return v;
}

Value Value::number(double d) {
    Value v;
    v.kind_ = Kind::Float;
    v.d_ = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.kind_ = Kind::String;
    v.s_ = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.kind_ = Kind::Array;
    v.items_ = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

const Value* Value::find(std::string_view key) const {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

Json Value::to_json() const {
    switch (kind_) {
        case Kind::Null: return Json(nullptr);
        case Kind::Bool: return Json(b_);
        case Kind::Int: return Json(i_);
        case Kind::UInt: return Json(u_);
        case Kind::Float: return Json(d_);
        case Kind::String: return Json(s_);
        case Kind::Array: {
            Json out = Json::array();
            for (const auto& item : items_) out.push_back(item.to_json());
            return out;
        }
        case Kind::Object: {
            Json out = Json::object();
            for (const auto& [key, value] : members_)
                if (!out.contains(key)) out.emplace(key, value.to_json());
            return out;
        }
    }
    return Json(nullptr);
}

Value Value::from_json(const Json& j) {
    switch (j.type()) {
        case Json::value_t::boolean: return boolean(j.get<bool>());
        case Json::value_t::number_integer: {
            // Non-negative integers are unsigned, as the parser makes them.
            auto i = j.get<std::int64_t>();
            return i < 0 ? integer(i) : uinteger(static_cast<std::uint64_t>(i));
        }
        case Json::value_t::number_unsigned: return uinteger(j.get<std::uint64_t>());
        case Json::value_t::number_float: return number(j.get<double>());
        case Json::value_t::string: return string(j.get<std::string>());
        case Json::value_t::array: {
            std::vector<Value> items;
            items.reserve(j.size());
            for (const auto& item : j) items.push_back(from_json(item));
            return array(std::move(items));
        }
        case Json::value_t::object: {
            std::vector<Member> members;
            members.reserve(j.size());
            for (const auto& [key, value] : j.items()) members.emplace_back(key, from_json(value));
            return object(std::move(members));
        }
        default: return null();
    }
}

}  // namespace zentik::json
