/*
 * Decides whether this process is the one running instance, and passes a launch on to the instance
 * that is. The constructor connects to the session bus and calls claim(), which exports an object
 * and then requests the name; the answer sets role_. A Secondary calls hand_over(), which arrives
 * in the holder's on_method_call() and ends in the stored callback. claim() may be repeated until
 * the holder goes away, and release() gives the name up ahead of destruction.
 */
#include "app/gtk/single_instance.hpp"

#include "app/single_instance_name.hpp"

namespace zentik::app::gtk {

namespace {

// Without this flag the bus would put a second launch in a queue for the name instead of answering
// kExists.
constexpr guint32 kDoNotQueue = 4;    // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr guint32 kPrimaryOwner = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
constexpr guint32 kExists = 3;        // DBUS_REQUEST_NAME_REPLY_EXISTS

// The interface carries the same name as the bus name. GDBus checks incoming arguments against
// this signature, so on_method_call() can unpack them without checking their types.
std::string introspection(const std::string& interface_name) {
    return "<node><interface name='" + interface_name +
           "'><method name='Handover'><arg type='as' name='argv' direction='in'/>"
           "<arg type='s' name='cwd' direction='in'/></method></interface></node>";
}

}  // namespace

SingleInstance::SingleInstance(const std::string& identifier, Handover on_handover)
    : on_handover_(std::move(on_handover)) {
    auto names = single_instance_names(identifier);
    bus_name_ = names.bus_name;
    object_path_ = names.object_path;

    // Any failure up to the answer of the bus means there is no instance to
    // coordinate with: carry on alone, silently.
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection_) return;
    // A lost bus must not end the application.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);

    node_ = g_dbus_node_info_new_for_xml(introspection(bus_name_).c_str(), nullptr);
    claim();
}

bool SingleInstance::claim() {
    // A Primary gets true without asking the bus again; without a connection or parsed node the
    // answer stays false.
    if (!connection_ || !node_ || role_ == Role::Primary) return role_ == Role::Primary;
    static const GDBusInterfaceVTable vtable = {&SingleInstance::on_method_call, nullptr, nullptr, {}};
    // The object is in place before the name is claimed, so that a launch
    // that sees the name can always reach it.
    if (!registration_)
        registration_ = g_dbus_connection_register_object(connection_, object_path_.c_str(), node_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
    if (!registration_) return false;

    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Zero is no valid reply code, so a failed call matches neither case below and leaves role_ as
    // it was: a Secondary stays Secondary and can retry.
    guint32 answer = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    if (answer == kPrimaryOwner) {
        role_ = Role::Primary;
        return true;
    }
    if (answer == kExists) role_ = Role::Secondary;
    // Only the holder keeps the object. Zeroing the id makes the next claim() register it afresh.
    g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    return false;
}

SingleInstance::~SingleInstance() {
    // The object was registered with this as user data, so it must go before the members do.
    if (registration_ && connection_) g_dbus_connection_unregister_object(connection_, registration_);
    if (node_) g_dbus_node_info_unref(node_);
    if (connection_) g_object_unref(connection_);
}

bool SingleInstance::hand_over(const std::vector<std::string>& argv, const std::string& cwd) {
    if (role_ != Role::Secondary) return false;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    // Arguments travel as D-Bus strings, which must be UTF-8.
    for (const auto& a : argv) {
        gchar* text = g_utf8_make_valid(a.c_str(), static_cast<gssize>(a.size()));
        g_variant_builder_add(&args, "s", text);
        g_free(text);
    }
    gchar* dir = g_utf8_make_valid(cwd.c_str(), static_cast<gssize>(cwd.size()));
    // Blocks until the holder answers or the default timeout passes. g_variant_new consumes the
    // builder: "as" plus "s" gives "(ass)".
    GVariant* reply = g_dbus_connection_call_sync(connection_, bus_name_.c_str(), object_path_.c_str(),
                                                  bus_name_.c_str(), "Handover", g_variant_new("(ass)", &args, dir),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_free(dir);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

void SingleInstance::release() {
    if (role_ != Role::Primary || !connection_) return;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    // Set even if the call failed. The object stays registered, and a later claim() would reuse
    // it.
    role_ = Role::Alone;
}

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
    auto* self = static_cast<SingleInstance*>(user_data);
    if (g_strcmp0(method, "Handover") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "unknown method %s", method);
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    // The iterator is allocated and must be freed; cwd only points into parameters.
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    std::vector<std::string> argv;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) argv.emplace_back(arg);
    g_variant_iter_free(iter);
    // Copied before the reply, which consumes the invocation that keeps parameters alive.
    std::string dir = cwd ? cwd : "";
    // Answering first frees the waiting launch before the callback runs, so true from hand_over()
    // means received, not finished.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->on_handover_) self->on_handover_(std::move(argv), std::move(dir));
}

}  // namespace zentik::app::gtk
