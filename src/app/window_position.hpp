#pragma once
// The main window's saved position: "x,y" in physical pixels, and whether a
// point may be used as the window's position on the monitors there are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentik::app {

using Position = std::pair<std::int32_t, std::int32_t>;

// Splits at commas; the first two pieces must each be a decimal 32-bit signed
// integer with an optional "+" or "-" and nothing else; pieces after a second
// comma are ignored. Anything else gives nothing.
std::optional<Position> parse_window_position(std::string_view text);

std::string format_window_position(Position p);

// A monitor's whole rectangle in physical pixels.
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// True when the monitor list is unknown or empty, or when some monitor,
// grown by 100 pixels on every side, contains the point.
bool is_position_on_screen(const std::optional<std::vector<MonitorRect>>& monitors, Position p);

}  // namespace zentik::app
