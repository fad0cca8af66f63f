// The tray item on a private session bus against a fake watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "linux_tray/tray_item.hpp"
#include "support/fake_desktop_bus.hpp"

namespace zentik {
namespace {

using linux_tray::TrayChannel;
using linux_tray::TrayItem;

// Checks f every 10 ms until it holds or the time is used up: the default of 5000 gives 500
// rounds. The last call after the loop catches a condition that came true during the final sleep.
// With ms below 10 there is one check and no wait.
template <class F>
bool eventually(F f, int ms = 5000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

class TrayItemTest : public ::testing::Test {
protected:
    // The icon is 2 pixels wide and 1 high with 4 bytes of ARGB per pixel, hence 8 bytes. The
    // actions and the clock capture the fixture, so the item must not outlive it; the tests keep
    // it in a local, which is gone before the fixture is. The counters and the clock are atomic
    // because these callbacks need not run on the test's thread.
    std::unique_ptr<TrayItem> start(std::shared_ptr<TrayChannel> channel) {
        linux_tray::TrayActions actions;
        actions.activate = [this] { ++activations; };
        actions.quit = [this] { ++quits; };
        linux_tray::ArgbIcon icon{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1};
        return TrayItem::spawn(std::move(channel), icon, actions, bus.address(), [this] { return now.load(); });
    }

    // The labels the item announces, as a peer on the bus hears them.
    struct Heard {
        // Guards labels: the signal callback appends while the test body reads, which is why get()
        // hands out a copy instead of a reference.
        std::mutex m;
        std::vector<std::string> labels;
        std::vector<std::string> get() {
            std::lock_guard l(m);
            return labels;
        }
    };
    void listen_for_labels(testing::BusPeer& peer, Heard& heard) {
        // GDBus delivers a signal in the main context that was the thread's default when the
        // subscription was made. The test body iterates no main loop, so the subscription goes
        // through the peer's run_sync.
        peer.run_sync([&] {
            g_dbus_connection_signal_subscribe(
                peer.connection(), nullptr, "org.kde.StatusNotifierItem", "XAyatanaNewLabel", linux_tray::kItemPath,
                nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
                   gpointer p) {
                    // "&s" only borrows the string from args, which is enough here because
                    // emplace_back copies it before the callback returns. The nullptr skips the
                    // signal's second string.
                    const gchar* label = nullptr;
                    g_variant_get(args, "(&s&s)", &label, nullptr);
                    auto* h = static_cast<Heard*>(p);
                    std::lock_guard l(h->m);
                    h->labels.emplace_back(label);
                },
                &heard, nullptr);
        });
        // The bus handles the peer's messages in order: once this answers, the match rule is in place.
        g_variant_unref(peer.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                  nullptr, "(s)"));
    }

    // Get answers with the value boxed in a variant. Unpacking "(v)" takes a reference of its own,
    // so the reply can be released first; the caller owns the returned value and must unref it.
    GVariant* prop(testing::BusPeer& peer, const std::string& item, const char* name) {
        GVariant* r = peer.call(item, linux_tray::kItemPath, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        g_variant_unref(r);
        return v;
    }
    // For properties of string type only. The text is copied before the variant that holds it is
    // released.
    std::string string_prop(testing::BusPeer& peer, const std::string& item, const char* name) {
        GVariant* v = prop(peer, item, name);
        std::string s = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
        return s;
    }

    // As a fixture member the bus outlives the watchers and items that the test bodies create as
    // locals.
    testing::PrivateBus bus;
    // The item's clock in milliseconds. It moves only when a test adds to it, so the label texts
    // do not depend on how long a test takes.
    std::atomic<std::int64_t> now{1'700'000'000'000};
    std::atomic<int> activations{0};
    std::atomic<int> quits{0};
};

TEST_F(TrayItemTest, RegistersWithTheWatcherAndServesItsProperties) {
    testing::FakeWatcher watcher(bus.address());
    auto channel = std::make_shared<TrayChannel>();
    // Sent before there is an item to read it: the channel has to keep the update until the item
    // starts, which the XAyatanaLabel check below proves.
    channel->send(linux_tray::SetTitle{"queued before start"});
    auto item = start(channel);
    ASSERT_TRUE(item->wait_started());
    ASSERT_TRUE(watcher.wait_registered(1));
    const std::string name = watcher.registered()[0];
    EXPECT_EQ(name, item->bus_name());
    // rfind with position 0 is a "starts with" test. The name holds this process's id; what
    // follows the last dash is left open.
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u) << name;

    EXPECT_EQ(string_prop(watcher, name, "Id"), "zentik-time-tracker");
    EXPECT_EQ(string_prop(watcher, name, "Title"), "Zentik Time Tracker");
    EXPECT_EQ(string_prop(watcher, name, "Category"), "ApplicationStatus");
    EXPECT_EQ(string_prop(watcher, name, "Status"), "Active");
    // Polled, because being registered does not yet mean that the queued title has been applied.
    EXPECT_TRUE(eventually([&] { return string_prop(watcher, name, "XAyatanaLabel") == "queued before start"; }));
    GVariant* menu = prop(watcher, name, "Menu");
    EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");
    g_variant_unref(menu);

    channel->send(linux_tray::SetTitle{"PROJ-1 00:01:02"});
    // The new icon is 1 by 1 while the one from start() is 2 by 1, so the size alone tells whether
    // the replacement has arrived.
    channel->send(linux_tray::SetIcon{linux_tray::ArgbIcon{{9, 9, 9, 9}, 1, 1}});
    EXPECT_TRUE(eventually([&] { return string_prop(watcher, name, "XAyatanaLabel") == "PROJ-1 00:01:02"; }));
    EXPECT_TRUE(eventually([&] {
        GVariant* px = prop(watcher, name, "IconPixmap");
        bool one_by_one = false;
        // IconPixmap is a list of (width, height, bytes) entries. "@ay" takes the bytes out as a
        // variant with its own reference, whose child count is the number of bytes: 4 for one ARGB
        // pixel.
        if (g_variant_n_children(px) == 1) {
            gint32 w, h;
            GVariant* bytes;
            g_variant_get_child(px, 0, "(ii@ay)", &w, &h, &bytes);
            one_by_one = w == 1 && h == 1 && g_variant_n_children(bytes) == 4;
            g_variant_unref(bytes);
        }
        g_variant_unref(px);
        return one_by_one;
    }));
}

TEST_F(TrayItemTest, FollowsARunningTimerOnItsOwnClockAndAnnouncesOnlyChanges) {
    testing::FakeWatcher watcher(bus.address());
    auto channel = std::make_shared<TrayChannel>();
    auto item = start(channel);
    ASSERT_TRUE(watcher.wait_registered(1));
    const std::string name = item->bus_name();
    Heard heard;
    listen_for_labels(watcher, heard);

    // 60 seconds from earlier segments and a start at the current clock give 00:01:00, the same
    // text as the title sent along.
    channel->send(linux_tray::FollowTimer{"PROJ-1 00:01:00", {"PROJ-1", now.load(), 60, true, true, true}});
    // The result says whether the label still follows a timer, not whether its text changed: the
    // next call, within the same second, is true as well.
    EXPECT_TRUE(item->step_label_now()) << "the label's timer is armed while it follows the timer";
    EXPECT_TRUE(item->step_label_now()) << "a step within the same second announces nothing";
    // One second more makes 61 seconds, so 00:01:01. The property is read without polling because
    // the step has been carried out when step_label_now returns.
    now += 1000;
    EXPECT_TRUE(item->step_label_now());
    EXPECT_EQ(string_prop(watcher, name, "XAyatanaLabel"), "PROJ-1 00:01:01");

    // A fixed text ends the following: later steps change nothing.
    channel->send(linux_tray::SetTitle{"PROJ-1 00:01:01 \u23F8"});
    EXPECT_FALSE(item->step_label_now());
    // If the timer were still followed, these five seconds would show up in the label.
    now += 5000;
    EXPECT_FALSE(item->step_label_now());
    EXPECT_EQ(string_prop(watcher, name, "XAyatanaLabel"), "PROJ-1 00:01:01 \u23F8");
    // The same text again is no change either.
    channel->send(linux_tray::SetTitle{"PROJ-1 00:01:01 \u23F8"});
    // The empty title is an end marker. Signals from one sender arrive in order, so once the empty
    // label is heard, everything announced before it has been heard too, and the exact list below
    // also proves that nothing was announced twice.
    channel->send(linux_tray::SetTitle{""});

    ASSERT_TRUE(eventually([&] {
        const auto labels = heard.get();
        return !labels.empty() && labels.back().empty();
    }));
    // Four entries only: the step within the same second, the steps after the fixed text and the
    // repeated title left no trace.
    EXPECT_EQ(heard.get(),
              (std::vector<std::string>{"PROJ-1 00:01:00", "PROJ-1 00:01:01", "PROJ-1 00:01:01 \u23F8", ""}));
}

TEST_F(TrayItemTest, TheMenuHasShowHideASeparatorAndQuit) {
    testing::FakeWatcher watcher(bus.address());
    auto item = start(std::make_shared<TrayChannel>());
    ASSERT_TRUE(watcher.wait_registered(1));
    const std::string name = item->bus_name();
    // Parent 0 is the root, depth -1 asks for the whole tree and an empty name list for all
    // properties. The reply is a revision and the layout, itself an id, its properties and its
    // children.
    GVariant* r = watcher.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    GVariant* layout = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    ASSERT_EQ(g_variant_n_children(children), 3u);
    std::vector<std::string> seen;
    for (gsize i = 0; i < 3; ++i) {
        // Each child sits in a variant of its own, so it has to be unboxed before its properties,
        // at index 1, can be read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* props = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        // The separator has no label and is recognised by its type instead. Both strings are
        // borrowed from props and must be copied into seen before props is released.
        if (g_variant_lookup(props, "label", "&s", &label))
            seen.push_back(label);
        else if (g_variant_lookup(props, "type", "&s", &type))
            seen.push_back(std::string("type:") + type);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Show/Hide", "type:separator", "Quit"}));
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);

    // Clicks a menu entry by its id, not by its position in the list read above: 1 is Show/Hide
    // and 3 is Quit, as the counters confirm.
    auto click = [&](int id) {
        g_variant_unref(watcher.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                     g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
    };
    click(1);
    EXPECT_TRUE(eventually([&] { return activations.load() == 1; }));
    EXPECT_EQ(quits.load(), 0);
    // Activating the item itself runs the same action as Show/Hide, so the counter goes from 1 to
    // 2.
    g_variant_unref(watcher.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                 g_variant_new("(ii)", 0, 0)));
    EXPECT_TRUE(eventually([&] { return activations.load() == 2; }));
    // Secondary click and scrolling do nothing.
    g_variant_unref(watcher.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate",
                                 g_variant_new("(ii)", 0, 0)));
    g_variant_unref(watcher.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                                 g_variant_new("(is)", 1, "vertical")));
    // Quit comes last on purpose. The secondary click and the scroll have been answered by then,
    // so activations still being 2 shows that they ran no action.
    click(3);
    EXPECT_TRUE(eventually([&] { return quits.load() == 1; }));
    EXPECT_EQ(activations.load(), 2);
}

TEST_F(TrayItemTest, StartsWithoutAWatcherAndRegistersWithEachNewOne) {
    ::testing::internal::CaptureStderr();
    auto item = start(std::make_shared<TrayChannel>());
    // Starting needs only the bus: this succeeds although nobody owns the watcher's name yet.
    ASSERT_TRUE(item->wait_started());
    {
        // The scope ends the first watcher before the second is created, so that the name changes
        // owner.
        testing::FakeWatcher first(bus.address());
        ASSERT_TRUE(first.wait_registered(1));
        EXPECT_EQ(first.registered()[0], item->bus_name());
    }
    // The watcher restarts: a new owner of its name gets the item again.
    testing::FakeWatcher second(bus.address());
    ASSERT_TRUE(second.wait_registered(1));
    EXPECT_EQ(second.registered()[0], item->bus_name());
    // Neither the missing watcher at the start nor its restart may print anything.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TrayItemTest, WithoutABusOneFailureLineAndLaterUpdatesAreDropped) {
    auto channel = std::make_shared<TrayChannel>();
    ::testing::internal::CaptureStderr();
    linux_tray::TrayActions actions;
    // No socket exists at this path, so connecting fails. The icon is empty and no clock is
    // passed, as neither matters here.
    auto item = TrayItem::spawn(channel, {}, actions, std::string("unix:path=/nonexistent/zentik-bus"));
    EXPECT_FALSE(item->wait_started());
    for (int i = 0; i < 5; ++i) channel->send(linux_tray::SetTitle{"x"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("linux tray: failed to register StatusNotifierItem: ", 0), 0u) << err;
    // Counts the "not running" line; moving at one past each hit keeps find from returning the
    // same one forever. Five dropped titles may print it once at most.
    const auto warnings = [&] {
        std::size_t n = 0, at = 0;
        while ((at = err.find(linux_tray::kTrayNotRunning, at)) != std::string::npos) ++n, ++at;
        return n;
    }();
    EXPECT_LE(warnings, 1u);
    EXPECT_TRUE(channel->closed());
}

}  // namespace
}  // namespace zentik
