/*
 * Decides whether a remembered window position can be used again: the point is tested against each
 * monitor's enlarged rectangle, and a position that fails is dropped.
 */
#include "app/window_position.hpp"

namespace zentik::app {

bool is_position_on_screen(const std::optional<std::vector<MonitorRect>>& monitors, Position p) {
    if (!monitors || monitors->empty()) return true;
    // 64-bit sums: the margins must not overflow near the ends of the 32-bit range.
    const std::int64_t x = p.first, y = p.second;
    for (const auto& m : *monitors) {
        const std::int64_t mx = m.x, my = m.y, w = m.width, h = m.height;
        // The left and top edges are inclusive and the right and bottom ones exclusive: a monitor
        // at x 0 with width 1920 accepts x from -100 to 2019.
        if (x >= mx - 100 && y >= my - 100 && x < mx + w + 100 && y < my + h + 100) return true;
    }
    return false;
}

std::optional<Position> position_to_restore(const std::optional<Position>& remembered,
                                            const std::optional<std::vector<MonitorRect>>& monitors) {
    if (!remembered || !is_position_on_screen(monitors, *remembered)) return std::nullopt;
    return remembered;
}

}  // namespace zentik::app
