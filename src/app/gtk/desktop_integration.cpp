/*
 * Shows the main window to the tray and the shortcuts through GTK, and assembles the services
 * behind them. Each GtkMainWindow call looks the window up again in the shell, so none keeps a
 * pointer past the window's destruction. Tray and key callbacks touch no GTK object themselves:
 * they post to the GUI loop, which does the toggling. start_desktop_integration fills one shared
 * object step by step and gives it to the shell at the end.
 */
#include "app/gtk/desktop_integration.hpp"

#include <cstdio>

#include "app/gtk/screen.hpp"
#include "app/gtk/shell.hpp"
#include "app/gtk/web_window.hpp"
#include "commands/desktop_integration.hpp"
#include "commands/window.hpp"
#include "hotkeys/x11_service.hpp"
#include "linux_tray/icons.hpp"
#include "linux_tray/notifications.hpp"
#include "linux_tray/tray_item.hpp"

// Last: Xlib's macros (Bool, Status, ...) would hide the names above.
#include <gdk/gdkx.h>

namespace zentik::app::gtk {

namespace {

// Null whenever the shell has no window under the main label, so every caller tests the result
// before using it.
GtkWindow* main_gtk_window(Shell& shell) {
    WebWindow* w = shell.find(commands::kMainWindow);
    return w ? w->window : nullptr;
}

}  // namespace

bool GtkMainWindow::exists() { return main_gtk_window(shell_) != nullptr; }

// An empty optional means there is no window, which callers can tell apart from false, a window
// that exists but is hidden.
std::optional<bool> GtkMainWindow::visible() {
    GtkWindow* w = main_gtk_window(shell_);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
}

std::optional<bool> GtkMainWindow::minimized() {
    GtkWindow* w = main_gtk_window(shell_);
    // GTK creates the GdkWindow only on realize, so a window that was never realized answers with
    // nothing rather than false.
    GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
    if (!gdk) return std::nullopt;
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::optional<bool> GtkMainWindow::focused() {
    GtkWindow* w = main_gtk_window(shell_);
    if (!w) return std::nullopt;
    // The window manager's active window, when it names one: a global
    // shortcut's key grab takes the keyboard focus from the window for the
    // length of the press, so GTK's own flag reads false just then.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(GTK_WIDGET(w)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (active) {
        // Comparing pointers is enough, because GDK keeps one GdkWindow object for each of the
        // process's own X windows. The call above returned a new reference, which has to be
        // dropped on this path before returning.
        const bool ours = active == gtk_widget_get_window(GTK_WIDGET(w));
        g_object_unref(active);
        return ours;
    }
    // Reached only when the window manager names no active window.
    return gtk_window_is_active(w) != FALSE;
}

void GtkMainWindow::hide() {
    if (GtkWindow* w = main_gtk_window(shell_)) gtk_widget_hide(GTK_WIDGET(w));
}

void GtkMainWindow::show() {
    GtkWindow* w = main_gtk_window(shell_);
    if (!w) return;
    if (auto st = shell_.state()) {
        // The lock is released before any window request.
        const auto position = st->main_window_position.get();
        // Moving comes before showing, so the window is mapped at its place instead of jumping
        // there. Without a remembered position there is nothing to restore and the move is
        // skipped.
        if (auto p = position_to_restore(position)) move_to(w, *p);
    }
    gtk_window_deiconify(w);
    gtk_widget_show(GTK_WIDGET(w));
    GtkWidget* widget = GTK_WIDGET(w);
    // The X server's time can only be asked through a GdkWindow, so one must exist before the next
    // lines.
    if (!gtk_widget_get_window(widget)) gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // Zero equals GDK_CURRENT_TIME and stands in wherever the window is not an X11 one.
    const guint32 time = (gdk && GDK_IS_X11_WINDOW(gdk)) ? gdk_x11_get_server_time(gdk) : 0;
    gtk_window_present_with_time(w, time);
}

Result<std::shared_ptr<commands::DesktopIntegration>> start_desktop_integration(Shell& shell) {
    auto state = shell.state();
    auto integration = std::make_shared<commands::DesktopIntegration>();
    // The poster lives as long as the shell.
    integration->gui = std::shared_ptr<runtime::GuiPoster>(shell.shared_from_this(), &shell.poster());
    integration->tray = std::make_shared<linux_tray::TrayChannel>();

    // A failed decode returns from here, before the tray item is spawned or the shell has been
    // given anything.
    ZK_TRY_ASSIGN(auto icon, linux_tray::decode_png(linux_tray::app_icon_png()));
    Shell* sh = &shell;
    linux_tray::TrayActions actions;
    // The action only queues work. GtkMainWindow is built inside the posted function because its
    // methods may run on the GUI thread alone.
    actions.activate = [sh] {
        sh->poster().post([sh] {
            GtkMainWindow ops(*sh);
            linux_tray::toggle_main_window(ops);
        });
    };
    actions.quit = [sh] { commands::quit_routine(sh->state(), sh->runtime(), sh->shared_from_this()); };
    // The item serves until the process ends.
    (void)linux_tray::TrayItem::spawn(integration->tray, linux_tray::to_sni_icon(icon), std::move(actions)).release();

    integration->notifier = std::make_shared<linux_tray::Notifier>(linux_tray::executable_name());

    std::shared_ptr<hotkeys::HotkeyService> service;
    if (hotkeys::supported(hotkeys::process_env())) {
        auto x11 = hotkeys::X11HotkeyService::open();
        if (x11.ok())
            service = *x11;
        else
            service = std::make_shared<hotkeys::UnavailableHotkeyService>(x11.error());
    } else {
        service = std::make_shared<hotkeys::UnavailableHotkeyService>(hotkeys::kWayland);
    }
    auto runtime = shell.runtime_ptr();
    // Slot 0 toggles the main window, slot 1 sends an event to its page, and any other slot does
    // nothing. The lambda holds the runtime by shared pointer, so spawning stays possible for as
    // long as the callback exists.
    auto on_press = [sh, runtime](std::size_t slot) {
        // The key thread only starts the work.
        runtime->spawn([sh, slot] {
            if (slot == 0) {
                sh->poster().post([sh] {
                    GtkMainWindow ops(*sh);
                    linux_tray::toggle_main_window(ops);
                });
            } else if (slot == 1) {
                sh->emit_to(commands::kMainWindow, "hotkey-toggle-timer", nullptr);
            }
        });
    };
    integration->shortcuts = std::make_shared<hotkeys::Shortcuts>(service, state->pool, on_press);

    // One callable serves both hooks, since closing the settings window and reloading its page
    // both end whatever the page was doing with the shortcuts.
    auto resume = [integration, runtime] { commands::resume_shortcuts_in_background(integration, *runtime); };
    shell.hooks().settings_closed = resume;
    shell.hooks().settings_load_started = resume;
    // Comes after every member is set: other threads read the integration through the shell's lock
    // and must find it complete.
    shell.set_integration(integration);
    return integration;
}

}  // namespace zentik::app::gtk
