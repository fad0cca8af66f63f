/*
 * Starts a throwaway D-Bus daemon and puts fake desktop services on it, so that client code can be
 * tested without a real desktop. PrivateBus comes first and supplies the address; each BusPeer
 * then opens its own connection to it and runs a main loop on its own thread. The fake services
 * register their object on that thread and only then claim their well-known name. Their D-Bus
 * handlers write into a mutex-guarded State, which the test thread reads or waits on. Teardown
 * runs the other way: unregister the object, stop the thread, and only then let the State go.
 */
#include "support/fake_desktop_bus.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>

// POSIX leaves this declaration to the program. Passing it on gives the daemon the test's own
// environment.
extern char** environ;

namespace zentik::testing {

// Spawns the daemon with its standard output on a pipe and reads the address it prints there.
// Reading that line also serves as the wait for startup.
PrivateBus::PrivateBus() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The daemon is told to print its address to descriptor 1, so the pipe's write end has to
    // become exactly that one.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // With --nofork the daemon stays in the spawned process, so pid_ is the process to signal and
    // reap later.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot start dbus-daemon");
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its copy of the write end. Otherwise the read below would never see end
    // of file if the daemon exited without printing.
    close(out[1]);
    // Reads byte by byte up to the newline, because the daemon keeps running with its output open
    // and end of file would not come.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
    // Saved before it is overwritten. An empty old_env_ means the variable was not set, which the
    // destructor restores by unsetting it.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_env_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    if (old_env_)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_env_->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The guard matters because kill with a pid of -1 would signal every process the user may
    // signal. Waiting afterwards reaps the child so that no zombie is left.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Opens a private connection instead of GLib's shared session one, so that several peers in one
// process are separate clients with separate unique names. The message-bus flag makes GLib do the
// Hello handshake that assigns that name.
BusPeer::BusPeer(const std::string& address) {
    GError* error = nullptr;
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!conn_) throw std::runtime_error(error->message);
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
    thread_ = std::thread([this] {
        // Makes ctx_ the default for this thread. GDBus delivers method calls to the context that
        // was the thread default when the object was registered, so registrations made through
        // run_sync are served here.
        g_main_context_push_thread_default(ctx_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(ctx_);
    });
}

BusPeer::~BusPeer() { stop(); }

// Ends the thread, then closes the connection and frees the GLib objects. A second call finds the
// thread no longer joinable and returns, so derived destructors can call it before the base
// destructor does.
void BusPeer::stop() {
    if (!thread_.joinable()) return;
    // The quit is queued on the context, not called directly. If the loop has not started yet, a
    // direct quit would be lost and the join would hang, while a queued one runs once the loop
    // does.
    g_main_context_invoke(
        ctx_,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop_);
    // The join must come before the releases below, since the thread uses the loop and context
    // until it returns.
    thread_.join();
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
}

std::string BusPeer::unique_name() const { return g_dbus_connection_get_unique_name(conn_); }

// Queues fn on the peer's context and blocks until it has run, so fn may capture the caller's
// locals by reference. It needs the loop alive: calling it after stop() is not allowed.
void BusPeer::run_sync(std::function<void()> fn) {
    std::promise<void> done;
    // GLib takes a plain function and one pointer, so the function and the promise travel together
    // in this struct. It can live on the stack because the wait below outlasts its use.
    struct Job {
        std::function<void()> fn;
        std::promise<void>* done;
    } job{std::move(fn), &done};
    g_main_context_invoke(
        ctx_,
        [](gpointer p) -> gboolean {
            auto* j = static_cast<Job*>(p);
            j->fn();
            j->done->set_value();
            return G_SOURCE_REMOVE;
        },
        &job);
    done.get_future().wait();
}

// Blocks for up to five seconds and turns a D-Bus error into an exception carrying its message. A
// floating args value is consumed by the call; the returned variant belongs to the caller, who
// must unref it. A null reply_type accepts a reply of any type.
GVariant* BusPeer::call(const std::string& dest, const std::string& path, const std::string& iface,
                        const std::string& method, GVariant* args, const char* reply_type) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn_, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), args,
                                              reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              5000, nullptr, &error);
    if (!r) {
        std::string m = error->message;
        g_error_free(error);
        throw std::runtime_error(m);
    }
    return r;
}

namespace {

// Asks the bus for a well-known name. The constructors call it after registering their object, so
// a client that reacts to the name appearing already finds the object there.
void own_name(GDBusConnection* conn, const char* name) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!r) throw std::runtime_error(error->message);
    g_variant_unref(r);
}

// The predicate runs with the mutex held and is checked before sleeping, so a condition that
// already holds returns at once. At the deadline the result is the predicate's last value.
template <class Pred>
bool wait_until(std::mutex& m, std::condition_variable& cv, int timeout_ms, Pred pred) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::milliseconds(timeout_ms), pred);
}

// GDBus checks incoming calls and property reads against this description before the handlers see
// them, so a handler can rely on the argument types given here.
constexpr const char* kWatcherXml = R"XML(
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>)XML";

constexpr const char* kNotifyXml = R"XML(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)XML";

}  // namespace

// Shared between the peer's thread, which appends, and the test thread, which reads. Hold m for
// every access to items.
struct FakeWatcher::State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> items;
};

FakeWatcher::FakeWatcher(const std::string& address) : BusPeer(address), state_(std::make_shared<State>()) {
    run_sync([this] {
        // The parsed description and the vtable are static and shared by all instances. What
        // differs per instance reaches the captureless handlers through the user-data pointer,
        // here the State.
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vt = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer p) {
                auto* st = static_cast<State*>(p);
                if (std::string_view(method) == "RegisterStatusNotifierItem") {
                    const gchar* service = nullptr;
                    g_variant_get(params, "(&s)", &service);
                    std::lock_guard l(st->m);
                    // An item may register with an object path instead of a bus name; then the
                    // caller's unique name is stored. For example, "/StatusNotifierItem" sent by
                    // ":1.7" is recorded as ":1.7", while "org.example.Item" is recorded as it
                    // stands.
                    st->items.push_back(service[0] == '/' ? sender : service);
                    st->cv.notify_all();
                }
                // A null value sends an empty reply. Host registrations get it too, without being
                // recorded.
                g_dbus_method_invocation_return_value(inv, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
               gpointer p) -> GVariant* {
                auto* st = static_cast<State*>(p);
                std::string_view n = prop;
                if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                if (n == "ProtocolVersion") return g_variant_new_int32(0);
                // Reached for the one remaining readable property, the item list. The builder is
                // given its type up front so that an empty list still yields a valid "as" value.
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
                std::lock_guard l(st->m);
                for (auto& i : st->items) g_variant_builder_add(&b, "s", i.c_str());
                return g_variant_builder_end(&b);
            },
            nullptr,
            {}};
        reg_ = g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", node->interfaces[0], &vt,
                                                 state_.get(), nullptr, nullptr);
    });
    own_name(conn_, "org.kde.StatusNotifierWatcher");
}

FakeWatcher::~FakeWatcher() {
    // Unregistering happens on the thread that runs the handlers, so none of them can be halfway
    // through using the State.
    run_sync([this] { g_dbus_connection_unregister_object(conn_, reg_); });
    // Needed here and not just in the base destructor: state_ is destroyed before the base
    // destructor runs, and the thread must be gone by then.
    stop();
}

std::vector<std::string> FakeWatcher::registered() {
    std::lock_guard l(state_->m);
    return state_->items;
}

// Counts registrations since construction, including repeats by the same item, and succeeds once
// there are at least count of them.
bool FakeWatcher::wait_registered(std::size_t count, int timeout_ms) {
    return wait_until(state_->m, state_->cv, timeout_ms, [&] { return state_->items.size() >= count; });
}

// Gives up the name while the connection, object and recorded items stay, so clients see the
// watcher vanish from the bus.
void FakeWatcher::release_name() {
    g_variant_unref(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                         g_variant_new("(s)", "org.kde.StatusNotifierWatcher")));
}

struct FakeNotificationServer::State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<NotifyCall> calls;
    bool markup = false;
    std::uint32_t next_id = 1;
};

FakeNotificationServer::FakeNotificationServer(const std::string& address, bool body_markup)
    : BusPeer(address), state_(std::make_shared<State>()) {
    // Set before the object is registered, and not changed afterwards, so the handler can read it
    // without the lock.
    state_->markup = body_markup;
    run_sync([this] {
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotifyXml, nullptr);
        static const GDBusInterfaceVTable vt = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer p) {
                auto* st = static_cast<State*>(p);
                std::string_view m = method;
                if (m == "Notify") {
                    NotifyCall c;
                    const gchar *app, *icon, *summary, *body;
                    GVariantIter* actions;
                    GVariant* hints;
                    // The "&s" strings are borrowed from params and need no freeing, but they must
                    // be copied before the call ends. The action iterator and the hints variant
                    // are owned here and are released below.
                    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &c.replaces_id, &icon, &summary, &body,
                                  &actions, &hints, &c.timeout);
                    c.app_name = app;
                    c.icon = icon;
                    c.summary = summary;
                    c.body = body;
                    // Actions stay a flat list as sent, where keys and labels alternate: one
                    // button gives two entries.
                    const gchar* a;
                    while (g_variant_iter_next(actions, "&s", &a)) c.actions.push_back(a);
                    g_variant_iter_free(actions);
                    // Only the number of hints is kept, not their contents.
                    c.hints = g_variant_n_children(hints);
                    g_variant_unref(hints);
                    c.sender = sender;
                    std::lock_guard l(st->m);
                    // Each call gets a fresh id, even when it names one to replace: a first call
                    // gets 1, and a second with replaces_id 1 gets 2.
                    c.id = st->next_id++;
                    // Recorded before the reply goes out, so a client that has received its id can
                    // count on the call being in calls().
                    st->calls.push_back(c);
                    st->cv.notify_all();
                    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", c.id));
                } else if (m == "GetCapabilities") {
                    const gchar* with[] = {"actions", "body", "body-markup", nullptr};
                    const gchar* without[] = {"actions", "body", nullptr};
                    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", st->markup ? with : without));
                } else if (m == "GetServerInformation") {
                    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake", "zentik", "1", "1.2"));
                } else {
                    g_dbus_method_invocation_return_value(inv, nullptr);
                }
            },
            nullptr,
            nullptr,
            {}};
        reg_ = g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", node->interfaces[0], &vt,
                                                 state_.get(), nullptr, nullptr);
    });
    own_name(conn_, "org.freedesktop.Notifications");
}

FakeNotificationServer::~FakeNotificationServer() {
    run_sync([this] { g_dbus_connection_unregister_object(conn_, reg_); });
    stop();
}

std::vector<NotifyCall> FakeNotificationServer::calls() {
    std::lock_guard l(state_->m);
    return state_->calls;
}

bool FakeNotificationServer::wait_calls(std::size_t count, int timeout_ms) {
    return wait_until(state_->m, state_->cv, timeout_ms, [&] { return state_->calls.size() >= count; });
}

// Broadcast, as real servers do.
void FakeNotificationServer::invoke_action(std::uint32_t id, const std::string& key) {
    // The id and key are sent as given, without a check against the recorded calls. The flush
    // below makes sure the signal has been written out before this returns.
    g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, key.c_str()), nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
}

// Only announces the closing; the recorded call stays in the list.
void FakeNotificationServer::close(std::uint32_t id) {
    g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "NotificationClosed", g_variant_new("(uu)", id, 2u), nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
}

}  // namespace zentik::testing
