#pragma once
// A private connection to the session bus (or to `address` when given), so
// that each service has its own unique name and a test bus can replace the
// session's.
#include <gio/gio.h>

#include <optional>
#include <string>

namespace zentik::linux_tray {

// The new connection, or null with the reason in `error`.
GDBusConnection* open_bus(const std::optional<std::string>& address, std::string& error);

}  // namespace zentik::linux_tray
