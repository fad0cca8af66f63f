// The X11 hotkey service on a private Xvfb display: a synthetic key press
// reaches the handler, and a combination another client holds is refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commands/integration.hpp"
#include "hotkeys/x11_service.hpp"
#include "support/core_fixture.hpp"

// Last: Xlib's macros (Bool, Status) would hide names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

// Handed to posix_spawnp so that Xvfb gets this process's environment.
extern char** environ;

namespace zentik {
namespace {

class Xvfb {
public:
    // With -displayfd the server picks a free display number itself and writes it, with a newline,
    // to the given descriptor once it is ready. Reading that line therefore also waits for the
    // start. If anything fails, display_ stays empty and the tests are skipped.
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "640x480x24", "-nolisten",  "tcp",      nullptr};
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        // The parent has to close its write end: otherwise, if Xvfb ended without writing, the
        // read below would never see the end of the pipe and would block.
        close(fds[1]);
        char c;
        std::string n;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') n += c;
        close(fds[0]);
        if (!n.empty()) display_ = ":" + n;
    }
    ~Xvfb() {
        // The check matters, since kill with -1 would signal every process this user may signal.
        // waitpid then reaps the server so that no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Presses the keys in order and releases them in reverse, as a hand would, so the modifiers are
// down while the last key is struck. XSync returns only after the server has handled the events.
void press(Display* d, std::initializer_list<KeySym> keys) {
    for (KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XSync(d, False);
}

template <class F>
bool eventually(F f) {
    for (int i = 0; i < 300; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

class X11HotkeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb is not available";
        auto s = hotkeys::X11HotkeyService::open(xvfb.display());
        ASSERT_TRUE(s.ok()) << s.error();
        service = *s;
        // A connection of its own for the synthetic keys, so they reach the service through the
        // server like those of any other client.
        keys = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(keys, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped or failed, and then keys may still be null.
        if (keys) XCloseDisplay(keys);
    }

    // Declared first and so destroyed last: the server outlives the fixture's reference to the
    // service that is connected to it.
    Xvfb xvfb;
    std::shared_ptr<hotkeys::X11HotkeyService> service;
    Display* keys = nullptr;
};

TEST_F(X11HotkeysTest, ASyntheticPressReachesTheActionWhateverNumLockSays) {
    testing::CoreFixture core;
    std::atomic<int> window_toggles{0}, timer_toggles{0};
    // Slot 0 is toggle_window; any other slot counts as the timer's, which must stay at 0 here.
    auto shortcuts = std::make_shared<hotkeys::Shortcuts>(
        service, core.state().pool, [&](std::size_t slot) { (slot == 0 ? window_toggles : timer_toggles)++; });
    auto integ = std::make_shared<commands::DesktopIntegration>();
    integ->shortcuts = shortcuts;
    core.set_integration(integ);

    auto r = core.call("set_global_shortcut", R"({"action":"toggle_window","accelerator":"Control+Shift+KeyK"})");
    ASSERT_TRUE(r.ok()) << r.error();
    press(keys, {XK_Control_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(eventually([&] { return window_toggles.load() == 1; }));
    // With NumLock on the grab still matches.
    press(keys, {XK_Num_Lock});
    // X matches a grab on the exact modifier state, and NumLock adds a bit to it, so a grab for
    // Control and Shift alone would miss this press.
    press(keys, {XK_Control_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(eventually([&] { return window_toggles.load() == 2; }));
    press(keys, {XK_Num_Lock});
    // Without Shift it is another combination.
    press(keys, {XK_Control_L, XK_k});
    // That nothing happens cannot be polled for, so a fixed time is allowed for a wrong toggle to
    // arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(window_toggles.load(), 2);
    EXPECT_EQ(timer_toggles.load(), 0);
}

TEST_F(X11HotkeysTest, ACombinationHeldByAnotherClientIsTakenAndTheOldOneStays) {
    testing::CoreFixture core;
    std::atomic<int> presses{0};
    auto shortcuts = std::make_shared<hotkeys::Shortcuts>(service, core.state().pool, [&](std::size_t) { presses++; });
    auto integ = std::make_shared<commands::DesktopIntegration>();
    integ->shortcuts = shortcuts;
    core.set_integration(integ);
    ASSERT_TRUE(core.call("set_global_shortcut", R"({"action":"toggle_window","accelerator":"Alt+KeyW"})").ok());

    Display* other = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(other, nullptr);
    // The server refuses a second client the same key and modifiers on the same window. Mod1Mask
    // is the Alt of the accelerator tried below.
    XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask, DefaultRootWindow(other), False,
             GrabModeAsync, GrabModeAsync);
    // Makes sure the server has the grab before the command tries for the same combination.
    XSync(other, False);

    ::testing::internal::CaptureStderr();
    auto r = core.call("set_global_shortcut", R"({"action":"toggle_window","accelerator":"Control+Alt+KeyJ"})");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "This shortcut is taken by another app");
    EXPECT_EQ(err.rfind("hotkeys: could not register toggle_window (Control+Alt+KeyJ): ", 0), 0u) << err;

    // The refused accelerator was not stored. The row still holds the first one, with its modifier
    // in lower case and not as it was sent.
    auto row = core.pool().query_one("SELECT value FROM settings WHERE key = 'hotkey_toggle_window'");
    EXPECT_EQ((*row)->text("value"), "alt+KeyW");
    EXPECT_EQ(*core.call("global_shortcuts_status"),
              json::Json::parse(R"({"toggle_window":true,"toggle_timer":true})"));
    // The stored text alone would not show that the key is still grabbed, so the old combination
    // is really pressed.
    press(keys, {XK_Alt_L, XK_w});
    EXPECT_TRUE(eventually([&] { return presses.load() == 1; })) << "the old shortcut still works";
    XCloseDisplay(other);
}

}  // namespace
}  // namespace zentik
