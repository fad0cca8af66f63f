#pragma once
// Global shortcuts on an X11 display: passive key grabs on the root window
// through a connection of our own, watched by one event thread. Each shortcut
// is grabbed with and without CapsLock and NumLock so that it works whatever
// their state. A refused grab (BadAccess, reported asynchronously) is caught
// by syncing with the server under our error handler.
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "hotkeys/shortcuts.hpp"

namespace zentik::hotkeys {

class X11HotkeyService : public HotkeyService {
public:
    // Opens its own connection to `display` (DISPLAY when not given).
    static Result<std::shared_ptr<X11HotkeyService>> open(std::optional<std::string> display = std::nullopt);
    ~X11HotkeyService() override;

    Status register_hotkey(const Hotkey& h, PressHandler handler) override;
    Status unregister_hotkey(const Hotkey& h) override;
    bool is_registered(const Hotkey& h) override;

    struct Impl;

private:
    explicit X11HotkeyService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The service when no display can be opened: every registration fails with `reason`.
class UnavailableHotkeyService : public HotkeyService {
public:
    explicit UnavailableHotkeyService(std::string reason) : reason_(std::move(reason)) {}
    Status register_hotkey(const Hotkey&, PressHandler) override { return err(reason_); }
    Status unregister_hotkey(const Hotkey&) override { return ok_status(); }
    bool is_registered(const Hotkey&) override { return false; }

private:
    std::string reason_;
};

}  // namespace zentik::hotkeys
