/*
 * Converts between GTK's logical coordinates and physical pixels, and brings windows to the front.
 * Reading multiplies by the scale factor and moving divides by it, so a saved position keeps its
 * meaning between the two.
 */
#include "app/gtk/screen.hpp"

#include <gdk/gdkx.h>

namespace zentik::app::gtk {

std::optional<std::vector<MonitorRect>> list_monitors() {
    GdkDisplay* display = gdk_display_get_default();
    // No display gives an empty optional, which differs from an empty list of monitors.
    if (!display) return std::nullopt;
    std::vector<MonitorRect> out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        if (!m) continue;
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        int s = gdk_monitor_get_scale_factor(m);
        // With scale 2, a monitor at x 1920 and 1280 wide becomes x 3840 and width 2560.
        out.push_back({r.x * s, r.y * s, r.width * s, r.height * s});
    }
    return out;
}

std::optional<Position> position_to_restore(const std::optional<Position>& remembered) {
    if (!remembered) return std::nullopt;
    return app::position_to_restore(remembered, list_monitors());
}

Position outer_position(GtkWindow* window) {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return {x * s, y * s};
}

void move_to(GtkWindow* window, Position p) {
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    if (s < 1) s = 1;
    // Integer division drops the remainder: at scale 2, x 301 moves to 150, which reads back as
    // 300.
    gtk_window_move(window, p.first / s, p.second / s);
}

void present(GtkWindow* window) {
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // A window never shown has no GdkWindow yet, and the server time is asked through one.
    if (!gdk_window) {
        gtk_widget_realize(GTK_WIDGET(window));
        gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    }
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window, time);
}

}  // namespace zentik::app::gtk
