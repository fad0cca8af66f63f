/*
 * Raises the main window, or on a toggle hides it when it is already in front; without a window
 * neither does anything.
 */
#include "linux_tray/main_window.hpp"

namespace zentik::linux_tray {

void show_main_window(MainWindowOps& ops) {
    if (ops.exists()) ops.show();
}

void toggle_main_window(MainWindowOps& ops) {
    if (!ops.exists()) return;
    if (ops.visible().value_or(false) != true || ops.minimized().value_or(false) ||
        ops.focused().value_or(false) != true) {
        ops.show();
        return;
    }
    ops.hide();
}

}  // namespace zentik::linux_tray
