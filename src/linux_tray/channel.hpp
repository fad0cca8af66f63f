#pragma once
// The tray's mailbox: label and icon changes queued from any thread, applied
// in order by the tray task. Once the tray task has ended (or never started)
// updates are dropped with a one-time warning.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>

#include "linux_tray/icons.hpp"
#include "linux_tray/tray_title.hpp"

namespace zentik::linux_tray {

// A fixed label; ends any following of a timer.
struct SetTitle {
    std::string title;
};
// The label shows `title` now and from then on the time of the running timer
// that `params` describes, recomposed by the tray task on its own clock and
// announced only when the text changes.
struct FollowTimer {
    std::string title;
    TrayTitleParams params;
};
struct SetIcon {
    ArgbIcon icon;
};
using TrayUpdate = std::variant<SetTitle, FollowTimer, SetIcon>;

inline constexpr const char* kTrayNotRunning = "linux tray: not running, dropping tray updates";

// Prints kTrayNotRunning the first time it is called in the process.
void warn_tray_not_running();

class TrayChannel {
public:
    // Queues the update and wakes the receiver; drops it (with the one-time
    // warning) once the channel is closed.
    void send(TrayUpdate update);
    // The receiving side: called whenever something was queued.
    void set_wake(std::function<void()> wake);
    // Takes everything queued so far.
    std::deque<TrayUpdate> take_all();
    // The receiver has gone: later sends are dropped.
    void close();
    bool closed() const { return closed_.load(); }

private:
    std::mutex m_;
    std::deque<TrayUpdate> queue_;
    std::function<void()> wake_;
    std::atomic<bool> closed_{false};
};

// Sends on the tray's channel, or warns once when there is none.
void send(TrayChannel* channel, TrayUpdate update);

}  // namespace zentik::linux_tray
