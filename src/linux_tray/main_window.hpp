#pragma once
// Showing and toggling the main window from the tray, the hotkey and
// notifications. The window system is behind MainWindowOps so that the rule
// is the same headless and in the shell; the shell's implementation runs on
// the GUI thread.
#include <optional>

namespace zentik::linux_tray {

class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;
    virtual bool exists() = 0;
    // Each query may fail (nothing).
    virtual std::optional<bool> visible() = 0;
    virtual std::optional<bool> minimized() = 0;
    virtual std::optional<bool> focused() = 0;
    virtual void hide() = 0;
    // Moves the window to its saved position when that lies on a monitor,
    // unminimises and shows it, and presents it so the window manager raises it.
    virtual void show() = 0;
};

// Hides the main window when it is visible, not minimised and focused; shows
// it in every other case, also when a query fails.
void toggle_main_window(MainWindowOps& ops);
void show_main_window(MainWindowOps& ops);

}  // namespace zentik::linux_tray
