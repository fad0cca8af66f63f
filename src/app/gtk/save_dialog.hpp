#pragma once
// The native save-file dialog, on the GUI thread.
#include <filesystem>
#include <functional>
#include <optional>

#include "commands/desktop.hpp"

namespace zentik::app::gtk {

// Opens the dialog (no parent window, no title, no starting folder) and calls
// `done` on the GUI thread with the chosen path, or nothing when cancelled.
void show_save_dialog(const commands::SaveDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace zentik::app::gtk
