#pragma once
// Window geometry in physical pixels, as the saved position is kept.
#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "app/window_position.hpp"

namespace zentik::app::gtk {

// The monitors' whole rectangles; nothing when the display cannot be asked.
std::optional<std::vector<MonitorRect>> list_monitors();

// position_to_restore on the monitors there are now.
std::optional<Position> position_to_restore(const std::optional<Position>& remembered);

Position outer_position(GtkWindow* window);
void move_to(GtkWindow* window, Position p);

// Raises and focuses the window with the X server's current time as the
// user-action time, so that the window manager does not refuse the focus.
void present(GtkWindow* window);

}  // namespace zentik::app::gtk
