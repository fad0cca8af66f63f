#pragma once
// The tray item: a StatusNotifierItem with the Ayatana label and a two-entry
// DBusMenu, served over GDBus on a thread of its own. It registers with the
// StatusNotifierWatcher at start and again whenever the watcher gets a new
// owner; a missing watcher is no failure. While the label follows a running
// timer, one timer on the thread that writes the connection's messages steps
// it when the shown time changes and writes the change at once: one thread
// wakes for the tray's clock, and nothing else in the process.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "linux_tray/channel.hpp"
#include "linux_tray/icons.hpp"

namespace zentik::linux_tray {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kItemId = "zentik-time-tracker";
inline constexpr const char* kItemTitle = "Zentik Time Tracker";

// What the item's click and menu do. Each runs on the tray thread and must
// only hand the work on (to the GUI thread).
struct TrayActions {
    std::function<void()> activate;  // primary click and "Show/Hide"
    std::function<void()> quit;      // "Quit"
};

class TrayItem {
public:
    ~TrayItem();  // stops serving and ends the tray thread
    TrayItem(const TrayItem&) = delete;
    TrayItem& operator=(const TrayItem&) = delete;

    // Starts the tray task with the start icon and an empty label, and returns
    // at once. Updates queued on `channel` are applied in order once the item
    // is up. A failed start prints "linux tray: failed to register
    // StatusNotifierItem: {}" and closes the channel. `bus_address` overrides
    // the session bus and `now_ms` the wall clock (milliseconds since the
    // epoch) that a followed timer is read from (tests).
    static std::unique_ptr<TrayItem> spawn(std::shared_ptr<TrayChannel> channel, ArgbIcon icon, TrayActions actions,
                                           std::optional<std::string> bus_address = std::nullopt,
                                           std::function<std::int64_t()> now_ms = {});

    // The item's well-known name once it is up (tests).
    std::string bus_name() const;
    // Blocks until the start has succeeded or failed; true when serving (tests).
    bool wait_started() const;
    // Applies what is queued on the channel, then takes the label's clock step
    // at once as its timer would. Answers whether the label then follows a
    // timer, that is whether its timer is armed (tests).
    bool step_label_now();

    struct Impl;

private:
    explicit TrayItem(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentik::linux_tray
