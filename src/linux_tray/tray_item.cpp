/*
 * Serves a tray item and its small menu as two D-Bus objects from a thread with a main context of
 * its own. spawn() starts that thread, where Impl::run() connects, takes a bus name, registers the
 * objects and then loops until the destructor quits it. Updates sent to the TrayChannel wake
 * drain(), which applies them on the tray thread. The label lives in LabelClock under its own
 * mutex, because its timer may run on GDBus's I/O thread instead.
 */
#include "linux_tray/tray_item.hpp"

#include "linux_tray/bus.hpp"
#include "linux_tray/tray_label.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

namespace zentik::linux_tray {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this XML before the handlers run, which is why they unpack
// their parameters without testing the types. The values that the property handlers return must
// match the types declared here.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
    <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
  </interface>
</node>)XML";

// The menu: 0 is the root; 1 "Show/Hide", 2 a separator, 3 "Quit".
enum MenuId { kRoot = 0, kShowHide = 1, kSeparator = 2, kQuit = 3 };
// Stays at 1 because the entries and their labels are constants, so a layout that a host has
// fetched does not go stale.
constexpr guint32 kMenuRevision = 1;

// Returns a floating a{sv} that the caller must consume or sink. An unknown id gives an empty
// dictionary, which GetProperty relies on to report that there is no such property.
GVariant* menu_item_props(int id) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    switch (id) {
        case kRoot: g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu")); break;
        case kShowHide:
        case kQuit:
            g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(id == kShowHide ? "Show/Hide" : "Quit"));
            g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
            break;
        case kSeparator:
            g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
            g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
            break;
        default: break;
    }
    return g_variant_builder_end(&b);
}

// A range test, which holds as long as the ids in MenuId have no gaps.
bool known_item(int id) { return id >= kRoot && id <= kQuit; }

// Builds the (ia{sv}av) node of one item. Only the root has children. Depth 0 leaves them out, a
// positive depth counts down by one per level, and a negative one means no limit and is passed on
// unchanged. With depth 1 the root lists its three entries, each built with depth 0.
GVariant* menu_layout(int id, int depth) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == kRoot && depth != 0) {
        for (int child : {kShowHide, kSeparator, kQuit})
            g_variant_builder_add(&children, "v", menu_layout(child, depth > 0 ? depth - 1 : depth));
    }
    // The "@" marks values that are built already; the tuple takes over their floating references,
    // so nothing is released here.
    return g_variant_new("(i@a{sv}@av)", id, menu_item_props(id), g_variant_builder_end(&children));
}

// A list of at most one picture. Null or an empty icon gives an empty list, which still has the
// declared type.
GVariant* pixmaps(const ArgbIcon* icon) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (icon && !icon->argb.empty()) {
        // The pixels are copied into the variant, so a later SetIcon may replace the icon while a
        // reply is still on its way.
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon->argb.data(), icon->argb.size(), sizeof(guint8));
        g_variant_builder_add(&b, "(ii@ay)", icon->width, icon->height, bytes);
    }
    return g_variant_builder_end(&b);
}

// Keeps the bus names of several items in one process apart, as the process id alone would not.
std::atomic<unsigned> g_item_counter{0};

// The label's timer fires this long after the moment its text changes, so
// that a wall clock a little behind the monotonic one still reads the new
// second and the step is not wasted.
constexpr std::int64_t kStepMarginMs = 20;

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// GDBus reads and writes every connection's messages on one I/O thread of its
// own, whose context is that thread's default; filters of incoming messages
// run there. The first one seen tells that context.
struct IoThreadSpy {
    std::atomic<GMainContext*> context{nullptr};
    ~IoThreadSpy() {
        if (GMainContext* c = context.load()) g_main_context_unref(c);
    }
};

// Runs for each message until start() removes it. The exchange lets just one thread store its
// context, and a loser drops the reference it took. Returning the message lets it pass unchanged.
GDBusMessage* spot_io_thread(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer p) {
    auto& spy = **static_cast<std::shared_ptr<IoThreadSpy>*>(p);
    if (incoming && !spy.context.load()) {
        GMainContext* mine = g_main_context_ref_thread_default();
        GMainContext* none = nullptr;
        if (!spy.context.compare_exchange_strong(none, mine)) g_main_context_unref(mine);
    }
    return message;
}

// The label's text and the clock that steps it while it follows a running
// timer. The tray thread sets it from the channel and reads it for the bus.
// Its one timer runs on the context it is given: the connection's I/O thread
// when that is known. A label change emitted there is written in the same
// go, so each step of the shown time wakes that one thread and no other (from
// any other thread, the emitting thread and the I/O thread both wake).
// Nothing else runs on that thread of ours, and a step never blocks.
class LabelClock : public std::enable_shared_from_this<LabelClock> {
public:
    // Takes its own reference to the context, which must be running somewhere for the label to
    // step.
    LabelClock(GMainContext* timer_ctx, std::function<std::int64_t()> now_ms)
        : timer_ctx_(g_main_context_ref(timer_ctx)), now_ms_(std::move(now_ms)) {}
    // No timer can be armed here, since an armed one holds a shared_ptr to this object. That is a
    // cycle while the label follows a timer, and stop() is what breaks it.
    ~LabelClock() {
        if (conn_) g_object_unref(conn_);
        g_main_context_unref(timer_ctx_);
    }

    // Changes are announced on `conn` from now on.
    void attach(GDBusConnection* conn) {
        std::lock_guard l(m_);
        // A reference of its own keeps the connection valid for a late step, even after the tray
        // thread has released the one it holds.
        conn_ = G_DBUS_CONNECTION(g_object_ref(conn));
    }

    std::string text() {
        std::lock_guard l(m_);
        return label_.text();
    }

    void set_text(std::string text) {
        std::lock_guard l(m_);
        // Disarmed first, so that no step due from an earlier follow() can come after the fixed
        // text.
        disarm_locked();
        if (label_.set_text(std::move(text))) emit_locked();
    }

    void follow(TrayTitleParams params, std::string text) {
        std::lock_guard l(m_);
        if (label_.follow(std::move(params), std::move(text))) emit_locked();
        // The text was composed a moment ago on another thread.
        step_locked();
    }

    // One step at once, as the timer would take it; true when the timer is
    // then armed (tests).
    bool step_now() {
        std::lock_guard l(m_);
        step_locked();
        return source_ != nullptr;
    }

    // No more steps or announcements.
    void stop() {
        std::lock_guard l(m_);
        // A timer callback may already be waiting for the mutex. The flag keeps it from announcing
        // or arming anything once it gets in.
        stopped_ = true;
        disarm_locked();
    }

private:
    // Recomposes the text, announces it when it changed, and arms the timer
    // for the next change while the label follows a timer.
    void step_locked() {
        disarm_locked();
        if (stopped_) return;
        // Read once, so that the wait below is measured from the same moment as the text.
        const std::int64_t now = now_ms_();
        if (label_.step(now)) emit_locked();
        const auto wait = label_.next_change_in(now);
        if (!wait) return;
        // Each timer serves a single step and the next step makes a new one, so the delay is
        // worked out afresh and errors do not add up. A change due in 400 ms fires after 420.
        source_ = g_timeout_source_new(static_cast<guint>(*wait + kStepMarginMs));
        // The callback data is a shared_ptr of its own, so the object outlives a dispatch that is
        // under way. GLib deletes it together with the source.
        g_source_set_callback(source_, &LabelClock::on_timer, new std::shared_ptr<LabelClock>(shared_from_this()),
                              [](gpointer p) { delete static_cast<std::shared_ptr<LabelClock>*>(p); });
        g_source_attach(source_, timer_ctx_);
    }

    // `source_` holds the creator's reference, apart from the one the context has, so the source
    // must be both destroyed and unreferenced. This may run on another thread than the timer's,
    // even while the timer is being dispatched.
    void disarm_locked() {
        if (!source_) return;
        g_source_destroy(source_);
        g_source_unref(source_);
        source_ = nullptr;
    }

    void emit_locked() {
        if (!conn_ || stopped_) return;
        // Only queues the message for the I/O thread, so holding the mutex here does not block on
        // the bus. The empty second argument is the label guide, which the XAyatanaLabelGuide
        // property also gives as empty.
        g_dbus_connection_emit_signal(conn_, nullptr, kItemPath, kItemInterface, "XAyatanaNewLabel",
                                      g_variant_new("(ss)", label_.text().c_str(), ""), nullptr);
    }

    static gboolean on_timer(gpointer p) {
        LabelClock& self = **static_cast<std::shared_ptr<LabelClock>*>(p);
        std::lock_guard l(self.m_);
        // A timer replaced on another thread while this one was due does nothing.
        if (self.source_ != g_main_current_source()) return G_SOURCE_REMOVE;
        // The reference is dropped and the pointer cleared before stepping, so that
        // disarm_locked() finds nothing to destroy. The context keeps the source alive until this
        // callback returns.
        g_source_unref(self.source_);
        self.source_ = nullptr;
        self.step_locked();
        return G_SOURCE_REMOVE;
    }

    // Guards all the members below except the two const ones. `now_ms_` is called with it held, so
    // the clock function must not call back into this object.
    std::mutex m_;
    TrayLabel label_;
    GSource* source_ = nullptr;
    GMainContext* const timer_ctx_;
    GDBusConnection* conn_ = nullptr;
    const std::function<std::int64_t()> now_ms_;
    bool stopped_ = false;
};

}  // namespace

struct TrayItem::Impl {
    std::shared_ptr<TrayChannel> channel;
    TrayActions actions;
    std::optional<std::string> address;
    // Needs no lock once the thread runs: drain() replaces it and the property handler reads it,
    // both on the tray thread.
    ArgbIcon icon;
    std::function<std::int64_t()> now_ms;
    // Made once the connection's I/O thread is known; null before.
    std::shared_ptr<LabelClock> label;

    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    GDBusConnection* conn = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint item_reg = 0;
    guint menu_reg = 0;
    guint watch = 0;
    // Written before `started` changes and not after, so a thread that has been through
    // wait_started() may read it without a lock.
    std::string name;

    mutable std::mutex m;
    mutable std::condition_variable cv;
    int started = 0;  // 0 starting, 1 serving, -1 failed

    void set_started(int v) {
        std::lock_guard l(m);
        started = v;
        cv.notify_all();
    }

    void run() {
        // Has to come before start(): GDBus delivers object calls and name-watch callbacks to the
        // context that is thread-default when they are registered.
        g_main_context_push_thread_default(ctx);
        std::string failure;
        if (start(failure)) {
            set_started(1);
            g_main_loop_run(loop);
        } else {
            std::fprintf(stderr, "linux tray: failed to register StatusNotifierItem: %s\n", failure.c_str());
            // Senders now get the one-time warning instead of filling a queue that nobody empties.
            channel->close();
            set_started(-1);
        }
        teardown();
        g_main_context_pop_thread_default(ctx);
    }

    // On failure it returns at once and leaves what it has made so far for teardown(), which tests
    // each piece.
    bool start(std::string& failure) {
        conn = open_bus(address, failure);
        if (!conn) return false;
        GError* error = nullptr;
        // The filter gets a shared_ptr of its own, because GDBus may release the filter's data
        // later and on another thread than this one.
        auto spy = std::make_shared<IoThreadSpy>();
        const guint filter =
            g_dbus_connection_add_filter(conn, &spot_io_thread, new std::shared_ptr<IoThreadSpy>(spy),
                                         [](gpointer p) { delete static_cast<std::shared_ptr<IoThreadSpy>*>(p); });
        // The first item of process 4242 is called org.kde.StatusNotifierItem-4242-1.
        name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++g_item_counter);
        // This call also serves the spy: its reply is an incoming message, so the filter runs on
        // the I/O thread before the call returns.
        GVariant* reply =
            g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        // The answer has passed the filter by now.
        g_dbus_connection_remove_filter(conn, filter);
        GMainContext* io = spy->context.load();
        // Falls back to the tray's own context if the filter saw none, or saw only the global
        // default one, which need not be run by anybody. The label is made before the reply is
        // examined, so it exists even if the name is refused.
        label = std::make_shared<LabelClock>(io && io != g_main_context_default() ? io : ctx, now_ms);
        label->attach(conn);
        if (!reply) {
            failure = error->message;
            g_error_free(error);
            return false;
        }
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        g_variant_unref(reply);
        // The bus answers 1 when this connection has become the owner; any other answer means that
        // the name is not ours.
        if (code != 1) {
            failure = "the bus name " + name + " could not be taken";
            return false;
        }

        // The interface lookups below return pointers into this tree, so it is kept until
        // teardown().
        node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // The null entry is the property setter, which is not needed as the XML declares all
        // properties read-only.
        static const GDBusInterfaceVTable item_vtable = {&Impl::on_item_call, &Impl::on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable = {&Impl::on_menu_call, &Impl::on_menu_property, nullptr, {}};
        item_reg =
            g_dbus_connection_register_object(conn, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface),
                                              &item_vtable, this, nullptr, &error);
        // The menu is tried only after the item succeeded, so `error` is set at most once; GLib
        // requires it to be null on entry to a call.
        if (item_reg) {
            menu_reg = g_dbus_connection_register_object(conn, kMenuPath,
                                                         g_dbus_node_info_lookup_interface(node, kMenuInterface),
                                                         &menu_vtable, this, nullptr, &error);
        }
        if (!item_reg || !menu_reg) {
            failure = error->message;
            g_error_free(error);
            return false;
        }
        // Called at once when a watcher is there, and again for every new owner.
        watch = g_bus_watch_name_on_connection(conn, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &Impl::on_watcher_appeared, nullptr, this, nullptr);
        // Comes last, because updates that were queued earlier are applied inside this call: the
        // tray thread owns `ctx`, so g_main_context_invoke() runs drain() directly, and that needs
        // the label and the connection. From other threads the same callback only queues drain().
        channel->set_wake([this] { g_main_context_invoke(ctx, &Impl::drain, this); });
        return true;
    }

    // Runs on the tray thread after a normal end and after a failed start alike, so each handle is
    // tested before it is released.
    void teardown() {
        // Stopped first, as a timer on the I/O thread could otherwise still announce a label while
        // the rest is being taken down.
        if (label) label->stop();
        if (watch) g_bus_unwatch_name(watch);
        if (conn) {
            if (item_reg) g_dbus_connection_unregister_object(conn, item_reg);
            if (menu_reg) g_dbus_connection_unregister_object(conn, menu_reg);
            // Closing makes the bus drop the item's name as well, so there is no separate
            // ReleaseName.
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
            // A drain() that is still queued runs in the loop below; with this null and the label
            // stopped, it sends nothing.
            conn = nullptr;
        }
        if (node) g_dbus_node_info_unref(node);
        node = nullptr;
        // Let the closures queued on the context release what they hold.
        while (g_main_context_iteration(ctx, FALSE)) {}
    }

    static gboolean drain(gpointer p) {
        auto* self = static_cast<Impl*>(p);
        // One run takes everything queued, so when several sends each scheduled a drain(), the
        // later ones find an empty queue and do nothing.
        for (auto& update : self->channel->take_all()) self->apply(std::move(update));
        return G_SOURCE_REMOVE;
    }

    void apply(TrayUpdate update) {
        if (auto* t = std::get_if<SetTitle>(&update)) {
            label->set_text(std::move(t->title));
        } else if (auto* f = std::get_if<FollowTimer>(&update)) {
            label->follow(std::move(f->params), std::move(f->title));
        } else if (auto* i = std::get_if<SetIcon>(&update)) {
            // Stored before the signal, because NewIcon carries no picture: hosts answer it by
            // reading IconPixmap again.
            icon = std::move(i->icon);
            emit("NewIcon", nullptr);
        }
    }

    void emit(const char* signal, GVariant* args) {
        if (!conn) return;
        g_dbus_connection_emit_signal(conn, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
    }

    static void on_watcher_appeared(GDBusConnection* c, const gchar*, const gchar* owner, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        // Asynchronous, so that a slow watcher does not stall the thread that has to answer its
        // property reads. The call goes to the owner's unique name and so reaches the very
        // instance that appeared.
        g_dbus_connection_call(c, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &Impl::on_registered, nullptr);
    }

    static void on_registered(GObject* source, GAsyncResult* res, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
        // A watcher that went away again before answering is no failure (the
        // bus answers for it that it left without replying).
        if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
            !g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) &&
            !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
            std::fprintf(stderr, "linux tray: failed to register StatusNotifierItem: %s\n", error->message);
        g_error_free(error);
    }

    // Runs on the tray thread and returns floating values that GDBus consumes.
    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                                      GError** error, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        const std::string_view n = prop;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(kItemId);
        if (n == "Title") return g_variant_new_string(kItemTitle);
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        // No themed icon names are offered, so IconPixmap is the only source of the picture.
        if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" ||
            n == "AttentionMovieName" || n == "XAyatanaLabelGuide")
            return g_variant_new_string("");
        if (n == "IconPixmap") return pixmaps(&self->icon);
        if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmaps(nullptr);
        if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), kItemTitle, "");
        // False tells hosts that the item can be activated itself and is more than a menu.
        if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (n == "Menu") return g_variant_new_object_path(kMenuPath);
        // The one value here that another thread may be changing; text() copies it under the
        // label's mutex.
        if (n == "XAyatanaLabel") return g_variant_new_string(self->label->text().c_str());
        // GDBus expects an error to be set whenever null is returned.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", prop);
        return nullptr;
    }

    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                             GDBusMethodInvocation* inv, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        // The action runs on the tray thread before the reply is sent, so a slow one holds back
        // everything this thread serves.
        if (std::string_view(method) == "Activate" && self->actions.activate) self->actions.activate();
        // SecondaryActivate, Scroll and ContextMenu do nothing.
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                                      GError** error, gpointer) {
        const std::string_view n = prop;
        if (n == "Version") return g_variant_new_uint32(3);
        if (n == "TextDirection") return g_variant_new_string("ltr");
        if (n == "Status") return g_variant_new_string("normal");
        if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", prop);
        return nullptr;
    }

    void menu_event(int id, const char* event_id) {
        // Hosts also send events such as "hovered" or "opened", which need no action. A click on
        // the root or the separator matches neither case below.
        if (std::string_view(event_id) != "clicked") return;
        if (id == kShowHide && actions.activate) actions.activate();
        if (id == kQuit && actions.quit) actions.quit();
    }

    // Each branch answers `inv` exactly once, as GDBus requires; answering also gives up the
    // handler's reference to it.
    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* params, GDBusMethodInvocation* inv, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        const std::string_view m = method;
        if (m == "GetLayout") {
            gint32 parent = 0, depth = -1;
            // The null skips the list of wanted property names; the reply carries all the
            // properties of each item.
            g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
            if (!known_item(parent)) {
                g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Unknown item %d",
                                                      parent);
                return;
            }
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(u@(ia{sv}av))", kMenuRevision, menu_layout(parent, depth)));
        } else if (m == "GetGroupProperties") {
            GVariantIter* ids = nullptr;
            g_variant_get(params, "(ai@as)", &ids, nullptr);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
            gint32 id;
            // Unknown ids are left out of the answer and do not fail the call: for 1 and 9 the
            // reply holds just item 1.
            while (g_variant_iter_next(ids, "i", &id))
                if (known_item(id)) g_variant_builder_add(&b, "(i@a{sv})", id, menu_item_props(id));
            g_variant_iter_free(ids);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
        } else if (m == "GetProperty") {
            gint32 id = 0;
            const gchar* name = nullptr;
            g_variant_get(params, "(i&s)", &id, &name);
            GVariant* props = menu_item_props(id);
            // The lookup returns a reference of its own, so `value` outlives `props`. Item 3 with
            // "label" gives "Quit"; the separator has no label and ends in the error below.
            GVariant* value = g_variant_lookup_value(props, name, nullptr);
            // `props` is still floating, so it is sunk first to turn that into a real reference
            // that the unref can drop.
            g_variant_unref(g_variant_ref_sink(props));
            if (!value) {
                g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No property %s",
                                                      name);
                return;
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", value));
            g_variant_unref(value);
        } else if (m == "Event") {
            gint32 id = 0;
            const gchar* event_id = nullptr;
            g_variant_get(params, "(i&s@vu)", &id, &event_id, nullptr, nullptr);
            // Answered before the action runs, so the host is not kept waiting for it, even when
            // the click is on "Quit".
            g_dbus_method_invocation_return_value(inv, nullptr);
            self->menu_event(id, event_id);
        } else if (m == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(params, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id;
            const gchar* event_id;
            // Events are handled in the order given, and ids outside the menu are collected for
            // the idErrors reply. Here the answer goes out only after all the actions have run.
            while (g_variant_iter_next(events, "(i&s@vu)", &id, &event_id, nullptr, nullptr)) {
                if (known_item(id))
                    self->menu_event(id, event_id);
                else
                    g_variant_builder_add(&errors, "i", id);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
        } else if (m == "AboutToShow") {
            // The menu is fixed, so a host never has to fetch it again before showing it.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
        } else if (m == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                   g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "Unknown method %s",
                                                  method);
        }
    }
};

TrayItem::TrayItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Must not run on the tray thread, for example from inside one of the actions, because a thread
// cannot join itself.
TrayItem::~TrayItem() {
    // Cleared first, so that sends from now on do not schedule a drain() on an item that is going
    // away.
    impl_->channel->set_wake(nullptr);
    // The quit is queued on `ctx`, so it also works while start() is still busy: the loop meets it
    // as soon as it runs. A direct g_main_loop_quit() at that point would be forgotten and the
    // join would hang. After a failed start, teardown() runs it off the context.
    g_main_context_invoke(
        impl_->ctx,
        [](gpointer p) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(p));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    if (impl_->thread.joinable()) impl_->thread.join();
    // The thread uses the loop and the context until its very end, so they are released only after
    // the join.
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->ctx);
}

// Returns before the item is on the bus, and a failed start still yields an object; wait_started()
// tells which it was. An empty `now_ms` selects the system clock.
std::unique_ptr<TrayItem> TrayItem::spawn(std::shared_ptr<TrayChannel> channel, ArgbIcon icon, TrayActions actions,
                                          std::optional<std::string> bus_address,
                                          std::function<std::int64_t()> now_ms) {
    auto impl = std::make_unique<Impl>();
    impl->channel = std::move(channel);
    impl->icon = std::move(icon);
    impl->actions = std::move(actions);
    impl->address = std::move(bus_address);
    impl->now_ms = now_ms ? std::move(now_ms) : std::function<std::int64_t()>(system_now_ms);
    impl->ctx = g_main_context_new();
    impl->loop = g_main_loop_new(impl->ctx, FALSE);
    // The Impl stays at the same heap address when its unique_ptr moves into the TrayItem, so the
    // thread can keep this plain pointer. The destructor joins the thread before the Impl goes.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        pthread_setname_np(pthread_self(), "tray");
        raw->run();
    });
    return std::unique_ptr<TrayItem>(new TrayItem(std::move(impl)));
}

std::string TrayItem::bus_name() const {
    // The name is made on the tray thread, so this blocks until the start is settled. If no
    // connection could be opened, the result is empty.
    wait_started();
    return impl_->name;
}

bool TrayItem::wait_started() const {
    std::unique_lock l(impl_->m);
    // `started` leaves 0 once and does not return to it, so later calls pass without blocking.
    impl_->cv.wait(l, [this] { return impl_->started != 0; });
    return impl_->started == 1;
}

bool TrayItem::step_label_now() {
    // After a failed start the label may not exist, and the loop that would run the job below has
    // never been entered.
    if (!wait_started()) return false;
    // What is queued is applied first, on the tray thread.
    std::promise<void> drained;
    struct Drain {
        Impl* impl;
        std::promise<void>* done;
    } job{impl_.get(), &drained};
    g_main_context_invoke(
        impl_->ctx,
        [](gpointer p) -> gboolean {
            auto* d = static_cast<Drain*>(p);
            Impl::drain(d->impl);
            d->done->set_value();
            return G_SOURCE_REMOVE;
        },
        &job);
    // `job` and `drained` live on this stack, so the function must not go on until the tray thread
    // has finished with both.
    drained.get_future().get();
    // The step itself runs on the calling thread, under the label's mutex.
    return impl_->label->step_now();
}

}  // namespace zentik::linux_tray
