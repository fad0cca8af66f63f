#pragma once
// The desktop integration that commands reach: the GUI thread, the tray's
// channel, notifications and the global shortcuts. The shell
// builds it at start-up; tests build it with fakes; the headless tool has
// none, so these commands then change nothing on any desktop.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "hotkeys/shortcuts.hpp"
#include "linux_tray/channel.hpp"
#include "linux_tray/notifications.hpp"
#include "runtime/runtime.hpp"

namespace zentik::commands {

struct DesktopIntegration {
    // Runs work on the GUI thread; null when there is none to post to.
    std::shared_ptr<runtime::GuiPoster> gui;
    // The tray item's channel; null when the tray was never started.
    std::shared_ptr<linux_tray::TrayChannel> tray;

    // The clock the tray-state command composes the label with (tests set it).
    // While a timer runs, the tray item itself steps the label on its own
    // thread; nothing here ticks.
    std::function<std::int64_t()> now_ms;
    // Held by each tray-state call from its sequence check to its post to the
    // GUI thread, so that accepted calls reach the tray in sequence order.
    std::mutex tray_call_lock;

    std::shared_ptr<linux_tray::Notifier> notifier;
    std::shared_ptr<hotkeys::Shortcuts> shortcuts;
};

// Wall-clock milliseconds since the Unix epoch.
std::int64_t system_now_ms();

}  // namespace zentik::commands
