// Notifications against a fake server on a private session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "linux_tray/notifications.hpp"
#include "support/core_fixture.hpp"
#include "support/fake_desktop_bus.hpp"

namespace zentik {
namespace {

using namespace std::chrono_literals;
using linux_tray::Notifier;

// Each test gets a bus of its own, and the fake servers and notifiers reach each other only
// because both are given its address. They are locals of the test body, so they are gone before
// the fixture takes the bus down.
class NotificationsTest : public ::testing::Test {
protected:
    testing::PrivateBus bus;
};

TEST_F(NotificationsTest, SendsTheNotifyArgumentsAsTheyAre) {
    // The second argument says whether the server reads markup. With false, the < and & of the
    // first body must arrive unchanged.
    testing::FakeNotificationServer server(bus.address(), false);
    // Nobody clicks here, so each call runs out its 50 ms wait and answers false.
    Notifier notifier("zentik-test", 50ms, bus.address());
    struct Case {
        std::string title, body;
    } cases[] = {{"Reminder", "Still on <PROJ-1> & more?"}, {"", ""}};
    for (const auto& c : cases) EXPECT_FALSE(notifier.notify_and_wait(c.title, c.body));
    auto calls = server.calls();
    // Stops the test on a wrong count, because the loop below indexes both entries.
    ASSERT_EQ(calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].app_name, "zentik-test");
        EXPECT_EQ(calls[i].replaces_id, 0u);
        EXPECT_EQ(calls[i].icon, "");
        EXPECT_EQ(calls[i].summary, cases[i].title);
        EXPECT_EQ(calls[i].body, cases[i].body);
        // Actions are a flat list of key and label pairs. The key "default" is what a click sends
        // back in the tests below.
        EXPECT_EQ(calls[i].actions, (std::vector<std::string>{"default", "Open"}));
        EXPECT_EQ(calls[i].hints, 0u);
        EXPECT_EQ(calls[i].timeout, -1);
    }
}

// Only the body is escaped: <img src=x> becomes &lt;img src=x&gt; and & becomes &amp;, while the
// quotes and the whole title stay as written.
TEST_F(NotificationsTest, BodiesAreEscapedForServersThatReadMarkup) {
    testing::FakeNotificationServer server(bus.address(), true);
    Notifier notifier("zentik-test", 10ms, bus.address());
    notifier.notify_and_wait("<b>title</b>", "Fix <img src=x> & \"go\"");
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "<b>title</b>");
    EXPECT_EQ(calls[0].body, "Fix &lt;img src=x&gt; &amp; \"go\"");
}

TEST_F(NotificationsTest, AClickWithinTheWaitCountsACloseOrAnotherIdDoesNot) {
    testing::FakeNotificationServer server(bus.address(), false);
    Notifier notifier("zentik-test", 10s, bus.address());

    // The call blocks until a click, a close or the end of the wait, so it needs a thread of its
    // own while the test plays the server. Without the async policy the call could be deferred and
    // not start before get().
    auto clicked = std::async(std::launch::async, [&] { return notifier.notify_and_wait("a", "b"); });
    // The id can be read only once the server has received the call.
    ASSERT_TRUE(server.wait_calls(1));
    const auto id = server.calls()[0].id;
    server.invoke_action(id + 100, "default");  // someone else's notification
    EXPECT_EQ(clicked.wait_for(300ms), std::future_status::timeout);
    server.invoke_action(id, "default");
    ASSERT_EQ(clicked.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(clicked.get());

    auto closed = std::async(std::launch::async, [&] { return notifier.notify_and_wait("c", "d"); });
    // The server keeps its calls, so the count is a running total: the second notification is call
    // 2, at index 1.
    ASSERT_TRUE(server.wait_calls(2));
    const auto start = std::chrono::steady_clock::now();
    server.close(server.calls()[1].id);
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready) << "a close frees the wait at once";
    EXPECT_FALSE(closed.get());
    // The limit is half the notifier's 10 s wait, so a false from a wait that ran out cannot pass
    // for one from the close.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(NotificationsTest, TheSameIdFromAnotherSenderDoesNotCount) {
    testing::FakeNotificationServer server(bus.address(), false);
    testing::BusPeer impostor(bus.address());
    Notifier notifier("zentik-test", 10s, bus.address());
    auto clicked = std::async(std::launch::async, [&] { return notifier.notify_and_wait("a", "b"); });
    ASSERT_TRUE(server.wait_calls(1));
    const auto id = server.calls()[0].id;
    // Path, interface, signal name, id and action key all match a real click; only the sender
    // differs.
    g_dbus_connection_emit_signal(impostor.connection(), nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    // Emitting only queues the signal. The flush sends it out before the 300 ms below start to
    // count.
    g_dbus_connection_flush_sync(impostor.connection(), nullptr, nullptr);
    EXPECT_EQ(clicked.wait_for(300ms), std::future_status::timeout);
    // Ends the wait early. The false that follows also shows that the impostor's click was not
    // remembered.
    server.close(id);
    EXPECT_FALSE(clicked.get());
}

TEST_F(NotificationsTest, AClickAfterTheWaitDoesNothing) {
    testing::FakeNotificationServer server(bus.address(), false);
    Notifier notifier("zentik-test", 100ms, bus.address());
    EXPECT_FALSE(notifier.notify_and_wait("a", "b"));
    server.invoke_action(server.calls()[0].id, "default");
}

// The first bus is up but nobody serves notifications on it; the second address cannot be
// connected to. Both calls share one 5 s limit, less than a single full wait.
TEST_F(NotificationsTest, WithoutAServerOrABusItAnswersAtOnce) {
    Notifier no_server("zentik-test", 10s, bus.address());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(no_server.notify_and_wait("a", "b"));
    Notifier no_bus("zentik-test", 10s, std::string("unix:path=/nonexistent/zentik-bus"));
    EXPECT_FALSE(no_bus.notify_and_wait("a", "b"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The command answers at once; a click shows the main window.
class RecordingDesktop : public commands::HeadlessDesktop {
public:
    bool has_window(const std::string& label) override { return label == "main"; }
    Status show(const std::string&) override {
        // A promise can be set once, so a second show() on the same object would throw.
        shown.set_value();
        return ok_status();
    }
    Status unminimize(const std::string&) override { return ok_status(); }
    Status set_focus(const std::string&) override { return ok_status(); }
    std::promise<void> shown;
};

TEST_F(NotificationsTest, TheCommandAnswersAtOnceAndAClickShowsTheMainWindow) {
    testing::FakeNotificationServer server(bus.address(), false);
    testing::CoreFixture core;
    auto desktop = std::make_shared<RecordingDesktop>();
    auto shown = desktop->shown.get_future();
    auto integ = std::make_shared<commands::DesktopIntegration>();
    integ->notifier = std::make_shared<Notifier>("zentik-test", 10s, bus.address());
    core.set_integration(integ);
    core.set_desktop(desktop);
    // The click is sent only after this returns, so the command cannot be waiting for it.
    auto r = core.call("send_notification", R"({"title":"Time to log","body":"PROJ-1"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    ASSERT_TRUE(server.wait_calls(1));
    server.invoke_action(server.calls()[0].id, "default");
    EXPECT_EQ(shown.wait_for(5s), std::future_status::ready);

    // A missing field is refused with an error that names it.
    auto bad = core.call("send_notification", R"({"title":"x"})");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("body"), std::string::npos);
}

}  // namespace
}  // namespace zentik
