// The shortcut commands' rules over a fake hotkey service.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands/integration.hpp"
#include "hotkeys/accelerator.hpp"
#include "hotkeys/shortcuts.hpp"
#include "support/core_fixture.hpp"

namespace zentik {
namespace {

using hotkeys::Hotkey;

// Modifiers are read in varying order and case, with Ctrl for Control, and written as shift,
// control, alt, super. The key gets its fixed spelling, so "Alt+arrowup" becomes "alt+ArrowUp".
TEST(Accelerator, ParsesAndWritesTheCanonicalForm) {
    struct Case {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"Control+Shift+KeyK", "shift+control+KeyK"},
        {"  shift+control+KeyK ", "shift+control+KeyK"},
        {"super+alt+Digit1", "alt+super+Digit1"},
        {"Ctrl+Alt+Shift+Super+F12", "shift+control+alt+super+F12"},
        {"F5", "F5"},
        {"control+MediaPlayPause", "control+MediaPlayPause"},
        {"Alt+arrowup", "alt+ArrowUp"},
    };
    for (const auto& c : cases) {
        auto h = hotkeys::parse_accelerator(c.text);
        ASSERT_TRUE(h.ok()) << c.text << ": " << h.error();
        EXPECT_EQ(hotkeys::canonical(*h), c.canonical) << c.text;
        // The canonical text is what the settings store, so it must parse back to the same key.
        EXPECT_EQ(hotkeys::parse_accelerator(hotkeys::canonical(*h))->code, h->code);
    }
    // Exactly one known key is needed and it must come last: "Control+KeyA+KeyB" has two, and
    // "KeyA+Shift" has a modifier after it.
    for (const char* bad : {"", "control+", "Control+Shift", "Control+Nope", "Control+KeyA+KeyB", "KeyA+Shift"})
        EXPECT_FALSE(hotkeys::parse_accelerator(bad).ok()) << bad;
}

// Parsing is not enough: F5 parses but has no modifier, and media keys are refused even with one.
// The clash with the other action is judged on the parsed form, so "Control+Shift+KeyK" meets
// "shift+control+KeyK". Another text that does not parse blocks nothing.
TEST(Accelerator, ValidateRefusesWhatCannotBeAShortcut) {
    struct Case {
        const char* accelerator;
        // The other action's shortcut, if it has one. An empty error below means the accelerator
        // is accepted.
        std::optional<std::string> other;
        std::optional<std::string> error;
    } cases[] = {
        {"Control+Shift+KeyK", std::nullopt, std::nullopt},
        {"F5", std::nullopt, hotkeys::kUnusable},
        {"Control+MediaPlayPause", std::nullopt, hotkeys::kUnusable},
        {"Alt+AudioVolumeUp", std::nullopt, hotkeys::kUnusable},
        {"Control+Nope", std::nullopt, hotkeys::kUnusable},
        {"Control+Shift+KeyK", "shift+control+KeyK", hotkeys::kUsedByOther},
        {"Control+Shift+KeyK", "not a shortcut", std::nullopt},
        {"Control+Shift+KeyK", "control+KeyK", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = hotkeys::validate(c.accelerator, c.other);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.accelerator;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r.ok()) << c.accelerator << ": " << r.error();
        }
    }
}

// The session type is compared without regard to case. A non-empty WAYLAND_DISPLAY decides even
// when the type says x11, while an empty one counts as unset.
TEST(Accelerator, WaylandIsToldByTheEnvironmentOnly) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        bool supported;
    } cases[] = {
        {{}, true},
        {{{"XDG_SESSION_TYPE", "x11"}}, true},
        {{{"XDG_SESSION_TYPE", "wayland"}}, false},
        {{{"XDG_SESSION_TYPE", "WayLand"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"WAYLAND_DISPLAY", ""}}, true},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
    };
    for (const auto& c : cases) {
        // The lookup is passed in, so the cases never touch the real process environment. An unset
        // name gives nullopt, which differs from a name set to "".
        auto env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(hotkeys::supported(env), c.supported);
    }
}

// Keeps hotkeys by canonical name, so two spellings of one shortcut are the same entry. Calls are
// logged before their outcome is known, so refused attempts show up in the log too.
class FakeService : public hotkeys::HotkeyService {
public:
    Status register_hotkey(const Hotkey& h, hotkeys::PressHandler handler) override {
        const auto name = hotkeys::canonical(h);
        log.push_back("register " + name);
        // Names in taken act like keys held by another program.
        if (taken.count(name)) return err("grab refused");
        // A name already held is refused as well, so setting the same shortcut again works only if
        // it is unregistered first.
        if (handlers.count(name)) return err("already registered");
        handlers[name] = std::move(handler);
        return ok_status();
    }
    Status unregister_hotkey(const Hotkey& h) override {
        const auto name = hotkeys::canonical(h);
        log.push_back("unregister " + name);
        // erase returns how many entries it removed; 0 means the name was not registered.
        if (!handlers.erase(name)) return err("not registered");
        return ok_status();
    }
    bool is_registered(const Hotkey& h) override { return handlers.count(hotkeys::canonical(h)) > 0; }

    std::map<std::string, hotkeys::PressHandler> handlers;
    std::set<std::string> taken;
    std::vector<std::string> log;
};

class ShortcutsTest : public ::testing::Test {
protected:
    // The member initialisers have run by now, so make() can use core and service. An empty text
    // stands for a session without Wayland.
    ShortcutsTest() { make(""); }

    // Builds a new Shortcuts over the same service, settings and press list, so a test can switch
    // to Wayland and still check one log. The lookup holds its own copy of the text, because it
    // may be called after make() has returned.
    void make(std::string wayland) {
        auto env = [wayland](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "WAYLAND_DISPLAY" && !wayland.empty()) return wayland;
            return std::nullopt;
        };
        // Presses arrive as the action's slot number; toggle_window is slot 0.
        shortcuts = std::make_shared<hotkeys::Shortcuts>(
            service, core.state().pool, [this](std::size_t slot) { presses.push_back(slot); }, env);
        auto integ = std::make_shared<commands::DesktopIntegration>();
        integ->shortcuts = shortcuts;
        core.set_integration(integ);
    }

    // The accelerator goes into the request as raw JSON, so a caller passes the quotes itself, or
    // null to clear the shortcut.
    commands::Reply set(const std::string& action, const std::string& accelerator_json) {
        return core.call("set_global_shortcut",
                         R"({"action":")" + action + R"(","accelerator":)" + accelerator_json + "}");
    }
    std::string saved(const char* key) {
        auto row = core.pool().query_one("SELECT value FROM settings WHERE key = ?1", {std::string(key)});
        return (row.ok() && *row) ? (*row)->text("value") : "<none>";
    }
    json::Json status() { return *core.call("global_shortcuts_status"); }

    testing::CoreFixture core;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::shared_ptr<hotkeys::Shortcuts> shortcuts;
    std::vector<std::size_t> presses;
};

TEST_F(ShortcutsTest, SettingStoresTheCanonicalTextAndRegistersIt) {
    auto r = set("toggle_window", R"("Control+Shift+KeyK")");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(saved("hotkey_toggle_window"), "shift+control+KeyK");
    EXPECT_TRUE(service->handlers.count("shift+control+KeyK"));
    // toggle_timer has no shortcut and still reports true: the flag turns false for a shortcut
    // that failed, not for one that is absent.
    EXPECT_EQ(status(), json::Json::parse(R"({"toggle_window":true,"toggle_timer":true})"));

    // A press reaches the action; a release does not.
    service->handlers["shift+control+KeyK"](hotkeys::KeyState::Released);
    service->handlers["shift+control+KeyK"](hotkeys::KeyState::Pressed);
    EXPECT_EQ(presses, std::vector<std::size_t>{0});

    // The same shortcut again: unregistered, registered and saved again.
    service->log.clear();
    ASSERT_TRUE(set("toggle_window", R"("shift+control+KeyK")").ok());
    // The order matters, since the fake refuses a name it still holds.
    EXPECT_EQ(service->log, (std::vector<std::string>{"unregister shift+control+KeyK", "register shift+control+KeyK"}));
}

TEST_F(ShortcutsTest, ErrorsLeaveThePreviousShortcutInPlace) {
    // Gives the cases below something to lose: after each refusal this shortcut must still be both
    // saved and registered.
    ASSERT_TRUE(set("toggle_window", R"("Control+Shift+KeyK")").ok());
    struct Case {
        const char* action;
        const char* accelerator;
        std::string error;
    } cases[] = {
        {"toggle_everything", R"("Control+KeyJ")", "Unknown shortcut action: toggle_everything"},
        {"toggle_window", R"("F5")", hotkeys::kUnusable},
        {"toggle_window", R"("Control+MediaPlayPause")", hotkeys::kUnusable},
        {"toggle_timer", R"("Control+Shift+KeyK")", hotkeys::kUsedByOther},
    };
    for (const auto& c : cases) {
        auto r = set(c.action, c.accelerator);
        ASSERT_FALSE(r.ok()) << c.accelerator;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(saved("hotkey_toggle_window"), "shift+control+KeyK");
        EXPECT_TRUE(service->handlers.count("shift+control+KeyK"));
        EXPECT_EQ(saved("hotkey_toggle_timer"), "<none>");
    }
    // Control+KeyJ passes the checks and fails only when the service is asked for it, a later step
    // than the refusals above.
    service->taken.insert("control+KeyJ");
    ::testing::internal::CaptureStderr();
    auto r = set("toggle_window", R"("Control+KeyJ")");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), hotkeys::kTaken);
    // The service's own reason goes to stderr with the accelerator as it was typed, while the
    // caller gets the fixed kTaken text.
    EXPECT_EQ(err, "hotkeys: could not register toggle_window (Control+KeyJ): grab refused\n");
    EXPECT_EQ(saved("hotkey_toggle_window"), "shift+control+KeyK");
    EXPECT_TRUE(service->handlers.count("shift+control+KeyK")) << "the old shortcut is restored";
}

TEST_F(ShortcutsTest, ClearingSavesAnEmptyTextAndUnregisters) {
    ASSERT_TRUE(set("toggle_timer", R"("Alt+KeyP")").ok());
    // Blank text counts as empty, so three spaces clear the shortcut.
    ASSERT_TRUE(set("toggle_timer", R"("   ")").ok());
    EXPECT_EQ(saved("hotkey_toggle_timer"), "");
    EXPECT_TRUE(service->handlers.empty());
    ASSERT_TRUE(set("toggle_window", "null").ok());
    EXPECT_EQ(saved("hotkey_toggle_window"), "");
}

TEST_F(ShortcutsTest, SuspendAndResume) {
    ASSERT_TRUE(set("toggle_window", R"("Control+KeyW")").ok());
    ASSERT_TRUE(core.call("suspend_global_shortcuts").ok());
    EXPECT_TRUE(service->handlers.empty());
    // The flags stay true although the service holds nothing, so a suspension does not look like a
    // failure.
    EXPECT_EQ(status(), json::Json::parse(R"({"toggle_window":true,"toggle_timer":true})"));

    // Set during the suspension: saved, not registered, shown as working.
    ASSERT_TRUE(set("toggle_timer", R"("Control+KeyT")").ok());
    EXPECT_EQ(saved("hotkey_toggle_timer"), "control+KeyT");
    EXPECT_TRUE(service->handlers.empty());
    EXPECT_EQ(status(), json::Json::parse(R"({"toggle_window":true,"toggle_timer":true})"));

    // A second suspension keeps the first one's flags.
    ASSERT_TRUE(core.call("suspend_global_shortcuts").ok());
    ASSERT_TRUE(core.call("resume_global_shortcuts").ok());
    // Resume brings back the shortcut from before the suspension and also the one saved during it.
    EXPECT_TRUE(service->handlers.count("control+KeyW"));
    EXPECT_TRUE(service->handlers.count("control+KeyT"));

    // Resume without a suspension changes nothing.
    service->log.clear();
    ASSERT_TRUE(core.call("resume_global_shortcuts").ok());
    EXPECT_TRUE(service->log.empty());
}

TEST_F(ShortcutsTest, StartUpRegistersSavedShortcutsAndReportsBadOnes) {
    // Writes the rows directly, past the checks of the set command, so they can hold outer spaces
    // and an unknown key.
    ASSERT_TRUE(core.pool()
                    .execute("INSERT INTO settings (key, value) VALUES ('hotkey_toggle_window', ' control+KeyW '), "
                             "('hotkey_toggle_timer', 'control+Nope')")
                    .ok());
    ::testing::internal::CaptureStderr();
    // Saved shortcuts are registered by this call and not on construction. The bad one is reported
    // and does not stop the good one.
    shortcuts->register_saved();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(service->handlers.count("control+KeyW"));
    // Only the start of the message is compared; the parser's reason follows it.
    EXPECT_NE(err.find("hotkeys: bad saved shortcut for toggle_timer (control+Nope): "), std::string::npos) << err;
    EXPECT_EQ(status(), json::Json::parse(R"({"toggle_window":true,"toggle_timer":false})"));
}

TEST_F(ShortcutsTest, OnWaylandNothingIsRegistered) {
    // Replaces the Shortcuts made by the constructor. Nothing was registered before this, so the
    // log is still empty.
    make("wayland-0");
    EXPECT_EQ(status(), json::Json::parse(R"({"toggle_window":true,"toggle_timer":true})"));
    auto r = set("toggle_window", R"("Control+KeyW")");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), hotkeys::kWayland);
    // Clearing needs no hotkey from the system, so it works where setting is refused.
    ASSERT_TRUE(set("toggle_window", "null").ok());
    EXPECT_EQ(saved("hotkey_toggle_window"), "");
    ASSERT_TRUE(core.call("suspend_global_shortcuts").ok());
    ASSERT_TRUE(core.call("resume_global_shortcuts").ok());
    shortcuts->register_saved();
    // Since the fake logs refused attempts too, an empty log shows that the service was not even
    // asked.
    EXPECT_TRUE(service->log.empty());
}

}  // namespace
}  // namespace zentik
