#pragma once
// The main window's saved position as the "window_position" setting holds
// it: "x,y" in physical pixels. Written by the quit routine in the core and
// read back by the shell at start-up.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentik::state {

using Position = std::pair<std::int32_t, std::int32_t>;

namespace detail {

inline std::optional<std::int32_t> parse_position_i32(std::string_view s) {
    // from_chars takes a leading "-" but no "+", and never a blank.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace detail

// Splits at commas; the first two pieces must each be a decimal 32-bit signed
// integer with an optional "+" or "-" and nothing else; pieces after a second
// comma are ignored. Anything else gives nothing.
inline std::optional<Position> parse_window_position(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view second = text.substr(comma + 1);
    second = second.substr(0, second.find(','));
    auto x = detail::parse_position_i32(text.substr(0, comma));
    auto y = detail::parse_position_i32(second);
    if (!x || !y) return std::nullopt;
    return Position{*x, *y};
}

inline std::string format_window_position(Position p) {
    return std::to_string(p.first) + "," + std::to_string(p.second);
}

}  // namespace zentik::state
