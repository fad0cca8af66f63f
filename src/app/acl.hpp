#pragma once
// Who may call the shell's built-in operations: only the four windows of the
// application, only from pages of the app's own origin, only the operations
// that are granted. The program's own commands are not checked here, but the
// bridge still takes them only from pages of the app's origin.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::app {

enum class Builtin {
    WindowCreate,
    WindowShow,
    WindowHide,
    WindowUnminimize,
    WindowStartDragging,
    WindowCursorPosition,
    OpenUrl,
    ProcessExit,
    ProcessRestart,
    AppVersion,
    EventEmit,
    EventEmitTo,
    UpdaterCheck,
    UpdaterDownloadAndInstall,
};

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// Whether a name is a built-in operation's ("plugin:…") rather than a command's.
bool is_builtin_name(std::string_view name);

// The granted operation with this full name ("plugin:window|show"), if any.
std::optional<Builtin> granted_builtin(std::string_view name);

// A page URI on the app's own origin: scheme "app", host "localhost", no
// port or user part.
bool is_app_origin(std::string_view uri);

// "main", "settings", "calendar" or "team-stats".
bool is_granted_window(std::string_view label);

// "Command {name} not allowed by ACL"
std::string not_allowed_error(std::string_view name);

// The grant check: the operation when allowed for this window and page.
Result<Builtin> check_builtin(std::string_view name, std::string_view window_label, std::string_view page_uri);

// The opener's scope: "http://…" and "https://…" addresses, and plain
// "mailto:" addresses whose only headers are to, subject and body (schemes
// and header names compared without regard to case). Nothing with a control
// character goes, also once percent-decoded (a line break or NUL in a subject
// or body, a C1 control). Error "Not allowed to open url {url}".
Status check_open_url(std::string_view url);

}  // namespace zentik::app
