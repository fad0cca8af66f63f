/*
 * Opens a message bus connection of the caller's own, blocking until it is set up, and reports
 * failure as null and a message.
 */
#include "linux_tray/bus.hpp"

namespace zentik::linux_tray {

GDBusConnection* open_bus(const std::optional<std::string>& address, std::string& error) {
    GError* e = nullptr;
    std::string addr;
    if (address) {
        addr = *address;
    } else {
        gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
        if (!a) {
            error = e->message;
            g_error_free(e);
            return nullptr;
        }
        addr = a;
        g_free(a);
    }
    // g_bus_get_sync() would hand out the connection shared by the whole process. The
    // MESSAGE_BUS_CONNECTION flag makes GDBus say Hello, which earns the unique name.
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        addr.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!conn) {
        error = e->message;
        g_error_free(e);
    }
    return conn;
}

}  // namespace zentik::linux_tray
