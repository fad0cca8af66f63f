#pragma once
// Start at login: a freedesktop autostart entry in the user's configuration
// directory that launches this executable with --launched-at-login. The file
// is the whole state; nothing is kept in the settings table.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/context.hpp"
#include "common/result.hpp"

namespace zentik::commands {

namespace autostart {

// What the entry depends on outside the program: the running executable's
// path and the user's directories. Tests fill it in; the commands read the
// process's own (see process_environment).
struct Environment {
    std::function<Result<std::string>()> executable;  // path bytes, or the I/O error text
    std::optional<std::string> xdg_config_home;       // as set in the environment
    std::optional<std::string> home;                  // the home directory, when known
};

// /proc/self/exe; XDG_CONFIG_HOME; HOME, else the password database.
Environment process_environment();

// "[{Kind}] {description}" for an errno value, e.g. "[NotFound] No such file or directory".
std::string io_error(int errnum);

// <config dir>/autostart/app.zentik.time-tracker.desktop, the config dir being
// XDG_CONFIG_HOME when set, non-empty and absolute, else HOME/.config.
Result<std::string> desktop_path(const Environment& env);

// Escaped for the inside of the Exec line's double quotes.
std::string desktop_escape(std::string_view text);

// The path as entry text, or why it cannot be written into an entry.
Result<std::string> exe_to_safe_str(std::string_view path);

// The six lines of the entry for this executable path (already checked).
std::string entry_content(std::string_view exe);

// Whether the entry exists and launches the program; a missing or unreadable
// entry is false, not an error.
Result<bool> is_enabled(const Environment& env);

// Writes the entry for the running executable. The caller holds the lock.
Status enable(const Environment& env);

// Writes (true) or removes (false) the entry, under the process-wide lock.
Status set_enabled(const Environment& env, bool enabled);

// Rewrites an enabled entry that no longer launches the running executable;
// anything else is left alone. Under the process-wide lock.
Status refresh_if_enabled(const Environment& env);

// Replaces path by a complete, flushed file: a temporary beside it, created
// exclusively, written, fsynced and renamed over it, then the directory
// fsynced. Clears this file's temporaries older than an hour first.
Status atomic_write(const std::string& path, std::string_view content);

}  // namespace autostart

Result<bool> autostart_is_enabled(Context& ctx);
Status autostart_set_enabled(Context& ctx, bool enabled);

}  // namespace zentik::commands
