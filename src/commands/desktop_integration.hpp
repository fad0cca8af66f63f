#pragma once
// Commands of the desktop integration: the tray's icon and label, desktop
// notifications and the global shortcuts.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "json/value.hpp"
#include "linux_tray/icons.hpp"
#include "linux_tray/tray_title.hpp"

namespace zentik::commands {

// Applies the tray's state when `seq` is above every number applied before.
// The answer says whether it was applied and the last number applied
// ({"applied", "seq"}), so a page whose numbers fell behind (a new page, a
// page of a process that outlived its clock) continues above that number.
Result<json::Json> timer_update_tray_state(Context& ctx, std::string icon_name,
                                           std::optional<linux_tray::TrayTitleParams> title_params, std::uint64_t seq);
Status send_notification(Context& ctx, std::string title, std::string body);

Result<bool> global_shortcuts_supported(Context& ctx);
Result<json::Json> global_shortcuts_status(Context& ctx);
Status set_global_shortcut(Context& ctx, std::string action, std::optional<std::string> accelerator);
Status suspend_global_shortcuts(Context& ctx);
Status resume_global_shortcuts(Context& ctx);

// Posts the icon (when given, with its name) and the title to the GUI thread,
// which hands them to the tray; with `follow`, the tray then keeps the label's
// time running from those parameters by itself. Fails only when nothing can
// be posted.
Status apply_tray_update(Context& ctx, std::optional<std::pair<linux_tray::RgbaImage, std::string>> icon,
                         std::string title, std::optional<linux_tray::TrayTitleParams> follow = std::nullopt);

// Starts the shortcuts' resume as a task and returns at once (the settings
// window closed or started loading its page).
void resume_shortcuts_in_background(const std::shared_ptr<DesktopIntegration>& integration, runtime::Runtime& runtime);

}  // namespace zentik::commands
