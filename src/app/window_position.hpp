#pragma once
// The main window's saved position ("x,y" in physical pixels, read and
// written by state/window_position.hpp), and whether a point may be used as
// the window's position on the monitors there are.
#include <cstdint>
#include <optional>
#include <vector>

#include "state/window_position.hpp"

namespace zentik::app {

using state::format_window_position;
using state::parse_window_position;
using state::Position;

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
