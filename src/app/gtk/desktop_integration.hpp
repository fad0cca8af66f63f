#pragma once
// The shell's side of the desktop integration: the main window as the tray,
// the shortcut and notifications see it, and the start of the tray item,
// notifications and global shortcuts.
#include <memory>

#include "commands/integration.hpp"
#include "linux_tray/main_window.hpp"

namespace zentik::app::gtk {

class Shell;

// The main window through GTK; call only on the GUI thread.
class GtkMainWindow : public linux_tray::MainWindowOps {
public:
    explicit GtkMainWindow(Shell& shell) : shell_(shell) {}
    bool exists() override;
    std::optional<bool> visible() override;
    std::optional<bool> minimized() override;
    std::optional<bool> focused() override;
    void hide() override;
    void show() override;

private:
    Shell& shell_;
};

// Starts the tray item (with the application icon), the notifier and the
// shortcut service, and hands them to the shell; the settings window's end
// and reload resume suspended shortcuts. Fails only when the tray icon does
// not decode. The saved shortcuts are registered later (register_saved).
Result<std::shared_ptr<commands::DesktopIntegration>> start_desktop_integration(Shell& shell);

}  // namespace zentik::app::gtk
