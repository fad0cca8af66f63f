#include "app/window_position.hpp"

#include <charconv>

namespace zentik::app {

namespace {

std::optional<std::int32_t> parse_i32(std::string_view s) {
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

}  // namespace

std::optional<Position> parse_window_position(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view second = text.substr(comma + 1);
    second = second.substr(0, second.find(','));
    auto x = parse_i32(text.substr(0, comma));
    auto y = parse_i32(second);
    if (!x || !y) return std::nullopt;
    return Position{*x, *y};
}

std::string format_window_position(Position p) { return std::to_string(p.first) + "," + std::to_string(p.second); }

bool is_position_on_screen(const std::optional<std::vector<MonitorRect>>& monitors, Position p) {
    if (!monitors || monitors->empty()) return true;
    // 64-bit sums: the margins must not overflow near the ends of the 32-bit range.
    const std::int64_t x = p.first, y = p.second;
    for (const auto& m : *monitors) {
        const std::int64_t mx = m.x, my = m.y, w = m.width, h = m.height;
        if (x >= mx - 100 && y >= my - 100 && x < mx + w + 100 && y < my + h + 100) return true;
    }
    return false;
}

}  // namespace zentik::app
