#pragma once
// The two global shortcuts: saved as canonical text in the settings table,
// registered with the hotkey service at start-up, and replaced, cleared,
// suspended (while the settings window records a new one) and resumed by the
// shortcut commands. One lock serialises everything that registers,
// unregisters or inspects shortcuts.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "db/pool.hpp"
#include "db/setting_keys.hpp"
#include "hotkeys/accelerator.hpp"

namespace zentik::hotkeys {

enum class KeyState { Pressed, Released };
using PressHandler = std::function<void(KeyState)>;

// What the shortcuts need of the desktop's global-hotkey service.
class HotkeyService {
public:
    virtual ~HotkeyService() = default;
    // Fails with the service's text when the grab is refused (another client holds it).
    virtual Status register_hotkey(const Hotkey& h, PressHandler handler) = 0;
    virtual Status unregister_hotkey(const Hotkey& h) = 0;
    virtual bool is_registered(const Hotkey& h) = 0;
};

struct ActionInfo {
    const char* id;
    const char* setting;
};
inline constexpr std::array<ActionInfo, 2> kActions = {{
    {"toggle_window", setting_keys::kHotkeyToggleWindow},
    {"toggle_timer", setting_keys::kHotkeyToggleTimer},
}};
std::optional<std::size_t> action_index(std::string_view id);

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();
// False on a Wayland session: XDG_SESSION_TYPE "wayland" in any case, or a non-empty WAYLAND_DISPLAY.
bool supported(const EnvLookup& env);

struct HotkeyStatus {
    bool toggle_window = true;
    bool toggle_timer = true;
};

inline constexpr const char* kUnusable = "This shortcut can't be used";
inline constexpr const char* kUsedByOther = "This shortcut is already used for the other action";
inline constexpr const char* kTaken = "This shortcut is taken by another app";
inline constexpr const char* kWayland = "Global shortcuts are not available on Wayland";

// The accelerator as a usable shortcut: it parses, has a modifier, is no
// media or audio key, and differs from the other action's saved shortcut.
Result<Hotkey> validate(std::string_view accelerator, const std::optional<std::string>& other_saved);

class Shortcuts {
public:
    // `on_press` runs on the service's event thread for each press of a
    // registered shortcut (never for a release) with the action's slot; it
    // must only hand the work on.
    Shortcuts(std::shared_ptr<HotkeyService> service, std::shared_ptr<db::Pool> pool,
              std::function<void(std::size_t slot)> on_press, EnvLookup env = process_env());

    bool supported() const;
    HotkeyStatus status();
    Status set(const std::string& action, const std::optional<std::string>& accelerator);
    void suspend();
    void resume();
    // Start-up: registers the saved shortcuts; failures go to standard error.
    void register_saved();

    // A saved value, or nothing when absent, blank or unreadable.
    std::optional<std::string> read_setting(std::size_t slot);
    Status write_setting(std::size_t slot, const std::string& value);

private:
    PressHandler handler_for(std::size_t slot);
    bool registered(const std::optional<std::string>& saved, Hotkey* out);
    void restore(std::size_t slot, const std::optional<Hotkey>& old);

    std::shared_ptr<HotkeyService> service_;
    std::shared_ptr<db::Pool> pool_;
    std::function<void(std::size_t)> on_press_;
    EnvLookup env_;

    std::mutex set_lock_;
    std::mutex suspended_mutex_;  // taken only while set_lock_ is held
    std::optional<std::array<bool, 2>> suspended_;
};

}  // namespace zentik::hotkeys
