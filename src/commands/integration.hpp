#pragma once
// The desktop integration that commands reach: the GUI thread, the tray's
// channel and label ticker, notifications and the global shortcuts. The shell
// builds it at start-up; tests build it with fakes; the headless tool has
// none, so these commands then change nothing on any desktop.
#include <chrono>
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

    // The label ticker: its clock and how it is scheduled (every `period`,
    // first run one period from now). Tests drive both by hand.
    std::function<std::int64_t()> now_ms;
    std::chrono::milliseconds tick_period{1000};
    std::function<runtime::TimerHandle(std::chrono::milliseconds, std::function<void()>)> schedule_every;
    // The running ticker, replaced under its lock by each accepted tray call.
    std::mutex tray_ticker_lock;
    runtime::TimerHandle tray_ticker;

    std::shared_ptr<linux_tray::Notifier> notifier;
    std::shared_ptr<hotkeys::Shortcuts> shortcuts;
};

// Wall-clock milliseconds since the Unix epoch.
std::int64_t system_now_ms();

}  // namespace zentik::commands
