/*
 * Runs the window commands through a real dispatcher and core state, with a FakeDesktop in place
 * of the windows. Each test scripts the desktop, sends a command by name through call, and
 * compares the reply as text, the desktop's log and, where it matters, the stored settings.
 * Replies are awaited, but work a command leaves running after its reply, such as saving the
 * position on quit, has to be polled for. The last test uses the headless desktop instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/fake_desktop.hpp"
#include "commands/dispatcher.hpp"
#include "commands/window.hpp"
#include "support/core_fixture.hpp"

namespace zentik::testing {
namespace {

using Strings = std::vector<std::string>;

// The desktop is a shared pointer so that a test can swap in a fresh one, with an empty log and no
// exit code, while the core keeps its state and settings from case to case.
class WindowCommands : public ::testing::Test {
protected:
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    CoreFixture core;
    commands::Dispatcher dispatcher;
    bool without_state = false;

    // Turns the dispatcher's callback into a blocking call. The args must be valid JSON, since the
    // parse result is dereferenced unchecked, and the handler must reply exactly once: with no
    // reply get would wait forever, and a second set_value would throw.
    commands::Reply call(const std::string& name, const std::string& args = "{}") {
        commands::Context ctx = core.context();
        ctx.desktop = desktop;
        // Takes the state away from the command only; core.state() still works for the test's own
        // checks.
        if (without_state) ctx.state = nullptr;
        commands::Body body;
        body.value = *json::parse(args);
        std::promise<commands::Reply> promise;
        auto future = promise.get_future();
        bool known = dispatcher.dispatch(name, std::move(body), ctx, [&](commands::Reply r) { promise.set_value(r); });
        // An unknown name has no handler to reply, so waiting on the future here would hang.
        if (!known) return err(commands::not_found_error(name));
        return future.get();
    }

    // No row and a failed query both give nullopt, which the tests read as "never stored".
    std::optional<std::string> setting(const std::string& key) {
        auto row = core.pool().query_one("SELECT value FROM settings WHERE key = ?1", {key});
        if (!row.ok() || !*row) return std::nullopt;
        return (*row)->text("value");
    }

    // Makes success and failure comparable as one string: a command without a result gives "null",
    // a failed one "error: " and its message.
    static std::string text_of(const commands::Reply& r) { return r.ok() ? r.value().dump() : "error: " + r.error(); }
};

// The reply tells whether the window exists, not whether the steps worked: with "show" failing it
// is still true and set_focus still runs. For a missing window the log must be empty, because
// FakeDesktop would record even a refused operation.
TEST_F(WindowCommands, FocusBringsAnExistingWindowForwardAndAnswersWhetherItExists) {
    struct Case {
        const char* cmd;
        const char* label;
        bool exists;
        const char* failing;
    };
    const Case cases[] = {
        {"focus_settings", "settings", true, ""},
        {"focus_calendar", "calendar", true, ""},
        {"focus_team_stats", "team-stats", true, ""},
        {"focus_settings", "settings", false, ""},
        {"focus_calendar", "calendar", false, ""},
        {"focus_team_stats", "team-stats", false, ""},
        // A failing step does not stop the next one.
        {"focus_calendar", "calendar", true, "unminimize"},
        {"focus_calendar", "calendar", true, "show"},
    };
    for (const auto& c : cases) {
        desktop = std::make_shared<FakeDesktop>();
        // The main window is there as well, so an operation sent to the wrong window would be
        // logged rather than refused.
        if (c.exists) desktop->windows = {c.label, "main"};
        // An empty string means no operation fails.
        if (*c.failing) desktop->failing_ops = {c.failing};
        auto r = call(c.cmd);
        ASSERT_TRUE(r.ok()) << c.cmd;
        EXPECT_EQ(r.value(), json::Json(c.exists)) << c.cmd;
        const std::string l = c.label;
        Strings want = c.exists ? Strings{"unminimize " + l, "show " + l, "set_focus " + l} : Strings{};
        EXPECT_EQ(desktop->log(), want) << c.cmd << " exists=" << c.exists << " failing=" << c.failing;
    }
}

// Both commands answer null whether or not the main window exists, so only the log shows the
// difference.
TEST_F(WindowCommands, ShowAndHideMainWindow) {
    struct Case {
        const char* cmd;
        bool main_exists;
        Strings log;
    };
    const Case cases[] = {
        {"show_main_window", true, {"unminimize main", "show main", "set_focus main"}},
        {"show_main_window", false, {}},
        {"hide_main_window", true, {"hide main"}},
        {"hide_main_window", false, {}},
    };
    for (const auto& c : cases) {
        desktop = std::make_shared<FakeDesktop>();
        if (c.main_exists) desktop->windows = {"main"};
        auto r = call(c.cmd);
        EXPECT_EQ(text_of(r), "null") << c.cmd;
        EXPECT_EQ(desktop->log(), c.log) << c.cmd << " main=" << c.main_exists;
    }
}

// The pin is kept twice, in the state and as "1" or "0" in the settings, and both are followed
// through a full on and off cycle. The log holds just the two toggles, so reading the pin must not
// touch the window.
TEST_F(WindowCommands, ToggleAlwaysOnTopFlipsThePinAndStoresIt) {
    desktop->windows = {"main"};
    EXPECT_EQ(text_of(call("get_always_on_top")), "false");
    EXPECT_EQ(text_of(call("toggle_always_on_top")), "true");
    EXPECT_EQ(setting("window_pinned"), "1");
    EXPECT_EQ(text_of(call("get_always_on_top")), "true");
    EXPECT_EQ(text_of(call("toggle_always_on_top")), "false");
    EXPECT_EQ(setting("window_pinned"), "0");
    EXPECT_EQ(text_of(call("get_always_on_top")), "false");
    EXPECT_EQ(desktop->log(), (Strings{"set_always_on_top true main", "set_always_on_top false main"}));
}

// A toggle that fails must leave the pin as it was, in memory and in the settings. The window
// therefore has to accept the change before either is updated.
TEST_F(WindowCommands, ToggleAlwaysOnTopFailures) {
    struct Case {
        const char* name;
        bool main_exists;
        bool state;
        bool op_fails;
        const char* error;
    };
    // The last message is FakeDesktop's "window is gone" with the operation's name put in front by
    // the command.
    const Case cases[] = {
        {"no main window", false, true, false, "main window not found"},
        {"no state", true, false, false, "app state not available"},
        {"window refuses", true, true, true, "set_always_on_top: window is gone"},
    };
    for (const auto& c : cases) {
        desktop = std::make_shared<FakeDesktop>();
        if (c.main_exists) desktop->windows = {"main"};
        if (c.op_fails) desktop->failing_ops = {"set_always_on_top"};
        without_state = !c.state;
        EXPECT_EQ(text_of(call("toggle_always_on_top")), std::string("error: ") + c.error) << c.name;
        without_state = false;
        EXPECT_FALSE(core.state().pinned.load()) << c.name;
        EXPECT_EQ(setting("window_pinned"), std::nullopt) << c.name;
    }
}

// The window is on top when pinned or held, so releasing the hold on a pinned window (pinned true,
// hold false) still asks for true.
TEST_F(WindowCommands, IdleHoldKeepsTheMainWindowOnTopWhenHeldOrPinned) {
    struct Case {
        bool pinned;
        bool hold;
        const char* want;
    };
    const Case cases[] = {
        {false, true, "set_always_on_top true main"},
        {false, false, "set_always_on_top false main"},
        {true, false, "set_always_on_top true main"},
        {true, true, "set_always_on_top true main"},
    };
    for (const auto& c : cases) {
        desktop = std::make_shared<FakeDesktop>();
        desktop->windows = {"main"};
        // Set directly rather than by a toggle, which would add its own entry to the log.
        core.state().pinned.store(c.pinned);
        EXPECT_EQ(text_of(call("set_idle_hold", c.hold ? R"({"hold":true})" : R"({"hold":false})")), "null");
        EXPECT_EQ(desktop->log(), Strings{c.want}) << "pinned=" << c.pinned << " hold=" << c.hold;
    }
    core.state().pinned.store(false);

    // Without a main window or without the state nothing is touched.
    desktop = std::make_shared<FakeDesktop>();
    EXPECT_EQ(text_of(call("set_idle_hold", R"({"hold":true})")), "null");
    // The window now exists, so the missing state alone has to keep the log empty.
    desktop->windows = {"main"};
    without_state = true;
    EXPECT_EQ(text_of(call("set_idle_hold", R"({"hold":true})")), "null");
    EXPECT_EQ(desktop->log(), Strings{});
    EXPECT_EQ(text_of(call("get_always_on_top")), "false");
}

// The toggle works from the pin alone. After the hold the pin is still true, so the next toggle
// turns it off and sends false, even though the hold was never released.
TEST_F(WindowCommands, UnpinningDuringAnIdleHoldTakesTheWindowOffTheTop) {
    desktop->windows = {"main"};
    EXPECT_EQ(text_of(call("toggle_always_on_top")), "true");
    EXPECT_EQ(text_of(call("set_idle_hold", R"({"hold":true})")), "null");
    EXPECT_EQ(text_of(call("toggle_always_on_top")), "false");
    EXPECT_EQ(desktop->log().back(), "set_always_on_top false main");
}

// The argument is checked although nothing is done with it, so a call without the key fails
// instead of answering null.
TEST_F(WindowCommands, DockVisibilityDecodesItsArgumentAndDoesNothing) {
    EXPECT_EQ(text_of(call("set_dock_visible", R"({"visible":true})")), "null");
    EXPECT_EQ(text_of(call("set_dock_visible")),
              "error: invalid args `visible` for command `set_dock_visible`: command set_dock_visible missing "
              "required key visible");
    EXPECT_EQ(desktop->log(), Strings{});
}

// Binary mode keeps the bytes as written, so line ends compare exactly.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(WindowCommands, SaveTextFileWritesWhatTheUserChose) {
    const auto dir = core.dir().path() / "exports";
    std::filesystem::create_directories(dir);
    const auto target = dir / "report-2025-01-31.csv";
    {
        std::ofstream old(dir / "old.csv");
        old << "a much longer previous content that must disappear";
    }
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> answer;
        const char* content;
        const char* want_reply;
        // No value means the file is not read back, as in the cancelled and failing rows.
        std::optional<std::string> want_file;
    };
    // Cancelling is an ordinary answer, false, while a failed write is an error with the system's
    // text. The "parent is a file" row relies on old.csv from the setup being a regular file, and
    // the "missing folder" row on the command not creating folders.
    const Case cases[] = {
        {"cancelled", std::nullopt, "x", "false", std::nullopt},
        {"new file", target, "a,b\n1,2\n", "true", std::string("a,b\n1,2\n")},
        {"replaces the whole file", dir / "old.csv", "short", "true", std::string("short")},
        {"empty content", dir / "empty.csv", "", "true", std::string("")},
        {"unicode", dir / "u.csv", "Zoë,✓", "true", std::string("Zoë,✓")},
        {"no extension is added", dir / "plain", "p", "true", std::string("p")},
        {"parent is a file", dir / "old.csv" / "x.csv", "x", "error: Not a directory (os error 20)", std::nullopt},
        {"missing folder", dir / "nope" / "x.csv", "x", "error: No such file or directory (os error 2)", std::nullopt},
    };
    for (const auto& c : cases) {
        desktop->save_answer = c.answer;
        json::Json args = {{"content", c.content},
                           {"defaultName", "report-2025-01-31.csv"},
                           {"filterName", "CSV"},
                           {"filterExt", "csv"}};
        EXPECT_EQ(text_of(call("save_text_file", args.dump())), c.want_reply) << c.name;
        if (c.want_file) {
            EXPECT_EQ(read_file(*c.answer), *c.want_file) << c.name;
        }
        // The fake stores the request before it answers, so the suggested name and filter can be
        // checked even for a cancelled dialog.
        auto req = desktop->last_save_request();
        ASSERT_TRUE(req) << c.name;
        EXPECT_EQ(req->default_name, "report-2025-01-31.csv");
        EXPECT_EQ(req->filter_name, "CSV");
        EXPECT_EQ(req->filter_ext, "csv");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x")) << "a cancelled dialog writes nothing";

    // A dialog that cannot open is an error, unlike a cancelled one, and its message reaches the
    // caller unchanged.
    desktop->save_unavailable = true;
    EXPECT_EQ(text_of(call("save_text_file", R"({"content":"","defaultName":"a","filterName":"b","filterExt":"c"})")),
              "error: no dialog");
}

// Covers three ways out: no known position, a known one, and no state at all. The first and last
// must have asked to exit by the time the reply arrives, since the test reads the code without
// waiting.
TEST_F(WindowCommands, QuitSavesAKnownPositionBeforeAskingToExit) {
    EXPECT_EQ(text_of(call("quit_app")), "null");
    EXPECT_EQ(desktop->exit_code(), 0);
    EXPECT_EQ(setting("window_position"), std::nullopt) << "nothing to save before the window ever moved";

    // A fresh desktop is needed because the old one already holds exit code 0, which would end the
    // wait below at once.
    desktop = std::make_shared<FakeDesktop>();
    core.state().main_window_position.set(std::make_pair(120, -40));
    EXPECT_EQ(text_of(call("quit_app")), "null");
    // The exit is requested by the task once the position is written.
    for (int i = 0; i < 1000 && !desktop->exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(desktop->exit_code(), 0);
    // Read only after the exit code was seen, so a position saved after the exit request could be
    // missed and fail here.
    EXPECT_EQ(setting("window_position"), "120,-40");
    EXPECT_EQ(desktop->log(), Strings{"exit 0"});

    desktop = std::make_shared<FakeDesktop>();
    // The position is still known to the core, but without the state the command cannot reach it
    // and must exit all the same.
    without_state = true;
    EXPECT_EQ(text_of(call("quit_app")), "null");
    EXPECT_EQ(desktop->exit_code(), 0);
}

TEST_F(WindowCommands, TheHeadlessDesktopHasNoWindows) {
    commands::HeadlessDesktop headless;
    EXPECT_FALSE(commands::bring_to_front(headless, "settings"));
    EXPECT_FALSE(headless.has_window("main"));
    EXPECT_EQ(headless.set_always_on_top("main", true).error(), commands::kNoSuchWindow);
    EXPECT_FALSE(headless.ask_save_path({}).ok());
    // Through the real core fixture, which runs on the headless desktop.
    EXPECT_EQ(text_of(core.call("toggle_always_on_top")), "error: main window not found");
    EXPECT_EQ(text_of(core.call("focus_settings")), "false");
    EXPECT_EQ(text_of(core.call("show_main_window")), "null");
}

}  // namespace
}  // namespace zentik::testing
