/*
 * Shows desktop notifications and blocks each caller until its own is clicked, closed or timed
 * out. The first notification opens the connection, subscribes to the server's two signals and
 * starts a thread to receive them. notify_and_wait() lists a Waiter under the server's name and
 * the notification's id; on_signal(), on that thread, finds it there and stores the outcome that
 * ends the wait.
 */
#include "linux_tray/notifications.hpp"

#include "linux_tray/bus.hpp"

#include <gio/gio.h>
#include <limits.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zentik::linux_tray {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 25000;
// What a closed notification hands to its waiter: anything but "default".
constexpr const char* kClosed = "\x01closed";

}  // namespace

std::string escape_body_markup(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    // One pass over the input, so the ampersand of an entity just written is not escaped again:
    // "a<b & c" becomes "a&lt;b &amp; c".
    for (char c : body) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string executable_name() {
    char buf[PATH_MAX];
    // readlink() does not terminate the text, so its result is used as the length. A failure gives
    // an empty name.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Notifier::Impl {
    // Shared by the blocked caller and the map, so a signal handler that has just looked it up can
    // still use it after the caller has timed out and erased the entry.
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        std::optional<std::string> outcome;
    };

    std::string app_name;
    std::chrono::milliseconds wait;
    std::optional<std::string> address;

    std::mutex conn_mutex;  // the connection is made on first use
    GDBusConnection* conn = nullptr;
    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    guint sub_action = 0, sub_closed = 0;

    // Held from sending a notification until its waiter is listed, so that a
    // signal that arrives quickly still finds it.
    std::mutex waiters_mutex;
    // Keyed by the server's unique bus name and the notification id, since ids mean something only
    // to the server that gave them.
    std::map<std::pair<std::string, guint32>, std::shared_ptr<Waiter>> waiters;

    // A failed attempt leaves `conn` null, so the next notification tries again.
    GDBusConnection* connection() {
        std::lock_guard l(conn_mutex);
        if (conn) return conn;
        std::string error;
        conn = open_bus(address, error);
        if (!conn) return nullptr;
        // The subscriptions deliver on a thread of their own.
        ctx = g_main_context_new();
        loop = g_main_loop_new(ctx, FALSE);
        // GDBus delivers a subscription's signals to the context that is thread-default when
        // subscribing. `ctx` is therefore pushed just for these two calls, and the new thread then
        // runs it.
        g_main_context_push_thread_default(ctx);
        sub_action = g_dbus_connection_signal_subscribe(conn, nullptr, kInterface, "ActionInvoked", kPath, nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, this, nullptr);
        sub_closed = g_dbus_connection_signal_subscribe(conn, nullptr, kInterface, "NotificationClosed", kPath, nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, this, nullptr);
        g_main_context_pop_thread_default(ctx);
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "notifications");
            g_main_context_push_thread_default(ctx);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(ctx);
        });
        return conn;
    }

    static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                          GVariant* params, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        guint32 id = 0;
        std::string outcome;
        if (std::string_view(signal) == "ActionInvoked") {
            // Any peer on the bus can emit a signal with this name, and g_variant_get() needs the
            // exact type, so other shapes are dropped.
            if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
            const gchar* key = nullptr;
            g_variant_get(params, "(u&s)", &id, &key);
            outcome = key;
        } else {
            if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
            guint32 reason = 0;
            g_variant_get(params, "(uu)", &id, &reason);
            outcome = kClosed;
        }
        std::shared_ptr<Waiter> w;
        {
            std::lock_guard l(self->waiters_mutex);
            auto it = self->waiters.find({sender ? sender : "", id});
            if (it == self->waiters.end()) return;
            w = it->second;
        }
        std::lock_guard l(w->m);
        // The first outcome stands. A server may report a notification closed right after its
        // action was invoked, and that must not turn the click into a close.
        if (!w->outcome) {
            w->outcome = std::move(outcome);
            w->cv.notify_all();
        }
    }

    // Asks the server on every notification, as another one may have taken over the name. A failed
    // call counts as no markup, and the body then goes out unescaped.
    bool body_markup(GDBusConnection* c) {
        GVariant* caps =
            g_dbus_connection_call_sync(c, kName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        if (!caps) return false;
        bool markup = false;
        GVariantIter* it = nullptr;
        g_variant_get(caps, "(as)", &it);
        const gchar* cap;
        while (g_variant_iter_next(it, "&s", &cap))
            if (std::string_view(cap) == "body-markup") markup = true;
        g_variant_iter_free(it);
        g_variant_unref(caps);
        return markup;
    }

    bool notify_and_wait(const std::string& title, const std::string& body) {
        GDBusConnection* c = connection();
        if (!c) return false;
        const std::string shown_body = body_markup(c) ? escape_body_markup(body) : body;

        GDBusMessage* call = g_dbus_message_new_method_call(kName, kPath, kInterface, "Notify");
        const gchar* actions[] = {"default", "Open", nullptr};
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // The 0 asks for a new notification rather than the replacement of an old one, and -1
        // leaves the expiry to the server. The message takes over the floating body, and the body
        // takes in the empty hints.
        g_dbus_message_set_body(call, g_variant_new("(susss^asa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                                                    shown_body.c_str(), actions, &hints, -1));
        std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
        std::pair<std::string, guint32> key;
        {
            // The reply is read on GDBus's own I/O thread, so on_signal() waiting for this mutex
            // cannot hold it up. Other callers send only after this one has its answer.
            std::lock_guard l(waiters_mutex);
            GDBusMessage* reply = g_dbus_connection_send_message_with_reply_sync(
                c, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
            g_object_unref(call);
            if (!reply) return false;
            // An error from the server also arrives as a reply message, so a reply that is not
            // null is not yet a success.
            bool ok = g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
            GVariant* rbody = g_dbus_message_get_body(reply);
            // The sender is the server's unique name, the same one its signals carry, and not the
            // well-known name the call went to.
            const gchar* sender = g_dbus_message_get_sender(reply);
            if (ok && rbody && g_variant_is_of_type(rbody, G_VARIANT_TYPE("(u)")) && sender) {
                guint32 id = 0;
                g_variant_get(rbody, "(u)", &id);
                key = {sender, id};
                waiters[key] = waiter;
            } else {
                ok = false;
            }
            g_object_unref(reply);
            if (!ok) return false;
        }
        bool clicked;
        {
            std::unique_lock l(waiter->m);
            // The predicate also covers a signal that came before the wait began. On a timeout
            // `outcome` is still empty, which reads as not clicked.
            waiter->cv.wait_for(l, wait, [&] { return waiter->outcome.has_value(); });
            clicked = waiter->outcome && *waiter->outcome == "default";
        }
        std::lock_guard l(waiters_mutex);
        // Signals that come later find no entry and are ignored. The failed returns above leave
        // before anything is listed.
        waiters.erase(key);
        return clicked;
    }

    // `conn` is set only together with the context, loop and thread, so without it there is
    // nothing to undo. No notify_and_wait() may still be running.
    ~Impl() {
        if (!conn) return;
        g_dbus_connection_signal_unsubscribe(conn, sub_action);
        g_dbus_connection_signal_unsubscribe(conn, sub_closed);
        // Quitting from a source on `ctx` works even if the thread has not reached
        // g_main_loop_run() yet, which would forget a quit made before it.
        g_main_context_invoke(
            ctx,
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
        if (thread.joinable()) thread.join();
        g_dbus_connection_close_sync(conn, nullptr, nullptr);
        g_object_unref(conn);
        g_main_loop_unref(loop);
        g_main_context_unref(ctx);
    }
};

// Only stores the settings; no bus is touched until the first notification.
Notifier::Notifier(std::string app_name, std::chrono::milliseconds wait, std::optional<std::string> bus_address)
    : impl_(std::make_unique<Impl>()) {
    impl_->app_name = std::move(app_name);
    impl_->wait = wait;
    impl_->address = std::move(bus_address);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Notifier::~Notifier() = default;

bool Notifier::notify_and_wait(const std::string& title, const std::string& body) {
    return impl_->notify_and_wait(title, body);
}

}  // namespace zentik::linux_tray
