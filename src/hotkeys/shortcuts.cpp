/*
 * Keeps two saved shortcuts and their live registrations in the hotkey service in step. The
 * settings hold the text, and a slot, the action's index in kActions, ties setting, registration
 * and press callback together. Setting a shortcut swaps the registration first and saves after,
 * undoing the swap on failure; suspend takes the registrations away while a shortcut is recorded,
 * and resume rebuilds them from the settings. set, suspend, resume and status hold set_lock_
 * throughout and take suspended_mutex_ inside it, so that order must be kept.
 */
#include "hotkeys/shortcuts.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/text.hpp"
#include "db/settings.hpp"

namespace zentik::hotkeys {

namespace {

using zentik::text::iequals_ascii;
using zentik::text::trim_ascii;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::optional<std::size_t> action_index(std::string_view id) {
    for (std::size_t i = 0; i < kActions.size(); ++i)
        if (id == kActions[i].id) return i;
    return std::nullopt;
}

// The value is copied because a later change of the environment may invalidate getenv's pointer.
// An unset variable gives none, an empty one an empty string.
EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

// Either sign of Wayland is enough: a session type of "x11" with a non-empty WAYLAND_DISPLAY is
// still refused. With both unset the answer is true.
bool supported(const EnvLookup& env) {
    if (auto t = env("XDG_SESSION_TYPE"); t && iequals_ascii(*t, "wayland")) return false;
    if (auto w = env("WAYLAND_DISPLAY"); w && !w->empty()) return false;
    return true;
}

Result<Hotkey> validate(std::string_view accelerator, const std::optional<std::string>& other_saved) {
    auto parsed = parse_accelerator(trim_ascii(accelerator));
    if (!parsed.ok()) return err(kUnusable);
    const Hotkey h = *parsed;
    // One modifier of any kind is enough: "shift+k" passes, a bare "F5" does not. Media and volume
    // keys are refused below even with modifiers, although the parser knows them.
    if (h.modifiers == 0) return err(kUnusable);
    if (starts_with(h.code, "Media") || starts_with(h.code, "Audio")) return err(kUnusable);
    if (other_saved) {
        // Parsed forms are compared, so "ctrl+k" clashes with a saved "control+KeyK". A saved text
        // that does not parse cannot clash.
        auto other = parse_accelerator(trim_ascii(*other_saved));
        if (other.ok() && *other == h) return err(kUsedByOther);
    }
    return h;
}

Shortcuts::Shortcuts(std::shared_ptr<HotkeyService> service, std::shared_ptr<db::Pool> pool,
                     std::function<void(std::size_t)> on_press, EnvLookup env)
    : service_(std::move(service)), pool_(std::move(pool)), on_press_(std::move(on_press)), env_(std::move(env)) {}

bool Shortcuts::supported() const { return hotkeys::supported(env_); }

// A failed read, a missing setting and a blank one all answer none; set clears a shortcut by
// storing "". The text comes back untrimmed, so callers trim it before parsing.
std::optional<std::string> Shortcuts::read_setting(std::size_t slot) {
    auto stored = db::settings::get(*pool_, kActions[slot].setting);
    if (!stored.ok() || !*stored || trim_ascii(**stored).empty()) return std::nullopt;
    return std::move(**stored);
}

Status Shortcuts::write_setting(std::size_t slot, const std::string& value) {
    return db::settings::set(*pool_, kActions[slot].setting, value);
}

// Captures copies of the callback and the slot, not `this`, so the handler does not depend on this
// object's lifetime. Key releases are ignored.
PressHandler Shortcuts::handler_for(std::size_t slot) {
    return [on_press = on_press_, slot](KeyState state) {
        if (state == KeyState::Pressed && on_press) on_press(slot);
    };
}

// `out` is written only when the answer is true, and may be null.
bool Shortcuts::registered(const std::optional<std::string>& saved, Hotkey* out) {
    if (!saved) return false;
    auto h = parse_accelerator(trim_ascii(*saved));
    if (!h.ok() || !service_->is_registered(*h)) return false;
    if (out) *out = *h;
    return true;
}

// A failure here is only logged, because the caller is already returning the error that led to the
// rollback.
void Shortcuts::restore(std::size_t slot, const std::optional<Hotkey>& old) {
    if (!old) return;
    if (auto r = service_->register_hotkey(*old, handler_for(slot)); !r.ok())
        std::fprintf(stderr, "hotkeys: could not restore %s: %s\n", kActions[slot].id, r.error().c_str());
}

Status Shortcuts::set(const std::string& action, const std::optional<std::string>& accelerator) {
    const auto slot = action_index(action);
    if (!slot) return err("Unknown shortcut action: " + action);
    const bool clear = !accelerator || trim_ascii(*accelerator).empty();

    std::lock_guard lock(set_lock_);
    std::optional<Hotkey> old;
    {
        // `old` is what the service holds now, not merely what is saved: it stays empty during a
        // suspension or when an earlier registration failed, and restore then does nothing.
        Hotkey h;
        if (registered(read_setting(*slot), &h)) old = h;
    }

    // Clearing comes before the Wayland check, so a saved shortcut can be removed there too.
    if (clear) {
        if (old) ZK_TRY(service_->unregister_hotkey(*old));
        if (auto w = write_setting(*slot, ""); !w.ok()) {
            restore(*slot, old);
            return w;
        }
        return ok_status();
    }

    if (!supported()) return err(kWayland);
    // With two slots, 1 - slot is the other one. Validation runs before anything is unregistered,
    // so a refused text leaves the old shortcut working.
    ZK_TRY_ASSIGN(const Hotkey next, validate(*accelerator, read_setting(1 - *slot)));
    if (old) ZK_TRY(service_->unregister_hotkey(*old));
    if (auto r = service_->register_hotkey(next, handler_for(*slot)); !r.ok()) {
        std::fprintf(stderr, "hotkeys: could not register %s (%s): %s\n", action.c_str(), accelerator->c_str(),
                     r.error().c_str());
        restore(*slot, old);
        return err(kTaken);
    }
    // Saved only once the service has accepted it, so a taken combination never replaces the
    // stored one.
    if (auto w = write_setting(*slot, canonical(next)); !w.ok()) {
        (void)service_->unregister_hotkey(next);
        restore(*slot, old);
        return w;
    }
    std::lock_guard s(suspended_mutex_);
    if (suspended_) {
        // A recording is under way: the new shortcut waits for the resume.
        if (auto r = service_->unregister_hotkey(next); !r.ok())
            std::fprintf(stderr, "hotkeys: could not suspend %s: %s\n", action.c_str(), r.error().c_str());
        (*suspended_)[*slot] = true;
    }
    return ok_status();
}

void Shortcuts::suspend() {
    if (!supported()) return;
    std::lock_guard lock(set_lock_);
    {
        std::lock_guard s(suspended_mutex_);
        // A second suspend must keep the first one's flags: by now the shortcuts are unregistered,
        // and a new look would record them as not working.
        if (suspended_) return;
    }
    std::array<bool, 2> flags{false, false};
    for (std::size_t slot = 0; slot < kActions.size(); ++slot) {
        Hotkey h;
        if (!registered(read_setting(slot), &h)) continue;
        flags[slot] = true;
        if (auto r = service_->unregister_hotkey(h); !r.ok())
            std::fprintf(stderr, "hotkeys: could not suspend %s: %s\n", kActions[slot].id, r.error().c_str());
    }
    std::lock_guard s(suspended_mutex_);
    suspended_ = flags;
}

void Shortcuts::resume() {
    std::lock_guard lock(set_lock_);
    {
        std::lock_guard s(suspended_mutex_);
        if (!suspended_) return;
        suspended_.reset();
    }
    // Every saved shortcut is registered again, whatever was recorded.
    for (std::size_t slot = 0; slot < kActions.size(); ++slot) {
        auto saved = read_setting(slot);
        if (!saved) continue;
        auto h = parse_accelerator(trim_ascii(*saved));
        // Skips a shortcut that is still live, such as one that suspend failed to unregister.
        if (!h.ok() || service_->is_registered(*h)) continue;
        if (auto r = service_->register_hotkey(*h, handler_for(slot)); !r.ok())
            std::fprintf(stderr, "hotkeys: could not resume %s (%s): %s\n", kActions[slot].id, saved->c_str(),
                         r.error().c_str());
    }
}

HotkeyStatus Shortcuts::status() {
    if (!supported()) return {};
    std::lock_guard lock(set_lock_);
    const std::array<std::optional<std::string>, 2> saved{read_setting(0), read_setting(1)};
    std::optional<std::array<bool, 2>> suspended;
    {
        std::lock_guard s(suspended_mutex_);
        suspended = suspended_;
    }
    // A slot with nothing saved reports true, as there is nothing to fail. During a suspension the
    // answer comes from the flags, so a shortcut that worked before does not look broken while
    // another is recorded.
    std::array<bool, 2> out{true, true};
    for (std::size_t slot = 0; slot < 2; ++slot) {
        if (!saved[slot]) continue;
        auto h = parse_accelerator(trim_ascii(*saved[slot]));
        if (!h.ok())
            out[slot] = false;
        else
            out[slot] = suspended ? (*suspended)[slot] : service_->is_registered(*h);
    }
    return {out[0], out[1]};
}

// Each slot stands alone: a bad text or a refused registration is logged, its setting is left as
// it is, and the loop goes on.
void Shortcuts::register_saved() {
    if (!supported()) return;
    for (std::size_t slot = 0; slot < kActions.size(); ++slot) {
        auto saved = read_setting(slot);
        if (!saved) continue;
        auto h = parse_accelerator(trim_ascii(*saved));
        if (!h.ok()) {
            std::fprintf(stderr, "hotkeys: bad saved shortcut for %s (%s): %s\n", kActions[slot].id, saved->c_str(),
                         h.error().c_str());
            continue;
        }
        if (auto r = service_->register_hotkey(*h, handler_for(slot)); !r.ok())
            std::fprintf(stderr, "hotkeys: could not register %s (%s): %s\n", kActions[slot].id, saved->c_str(),
                         r.error().c_str());
    }
}

}  // namespace zentik::hotkeys
