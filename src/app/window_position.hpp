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

// Where a window goes when it is shown: its remembered position while some
// monitor shows it (is_position_on_screen); nothing when none is remembered
// or when it lies off every monitor (one was unplugged since), so that the
// window manager places the window on screen as it does a new one. Every way
// of showing a window (start-up, the tray, the show and focus commands, a
// notification, a second launch) decides through this one function.
std::optional<Position> position_to_restore(const std::optional<Position>& remembered,
                                            const std::optional<std::vector<MonitorRect>>& monitors);

}  // namespace zentik::app
