/*
 * Turns start at login on and off by writing, reading and deleting one .desktop file. Callers pass
 * an Environment, from which desktop_path derives the file's place and enable gets the executable
 * to launch; the two command functions at the end build it from the process. Enabling runs the
 * path through exe_to_safe_str and entry_content before atomic_write replaces the file.
 * set_enabled and refresh_if_enabled take the same mutex and call enable while holding it, whereas
 * is_enabled takes no lock.
 */
#include "commands/autostart.hpp"

#include "common/self_exe.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "secure_store/utf8.hpp"

namespace zentik::commands {

namespace autostart {

namespace {

constexpr std::string_view kFileName = "app.zentik.time-tracker.desktop";
constexpr std::string_view kFlag = "--launched-at-login";

// Serialises every change of the entry: the start-up refresh and the command
// never write at the same time.
std::mutex& entry_lock() {
    static std::mutex m;
    return m;
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> home_directory() {
    // An empty HOME counts as unset and falls through to the password database.
    if (auto home = env_var("HOME"); home && !home->empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no record, so found is tested as well. pw_dir
    // points into buf, hence the copy into a string.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

Result<std::string> running_executable() {
    auto path = self_exe_path();
    if (!path) return err(io_error(errno));
    return std::move(*path);
}

// A line feed ends a line, a carriage return before it is dropped; text after
// the last line feed is a line of its own.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b", with no empty line after the last line feed.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The entry's text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_entry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = buf.str();
    if (!utf8::is_valid(text)) return std::nullopt;
    return text;
}

bool entry_enabled(std::string_view text) {
    auto lines = split_lines(text);
    // This pass covers the whole text before Exec is looked for, because a line such as
    // Hidden=true switches the entry off even when it comes after Exec.
    for (auto line : lines) {
        std::string lower = text::ascii_lower(utf8::trim(line));
        if (lower == "hidden=true" || lower == "x-gnome-autostart-enabled=false" || lower.starts_with("onlyshowin=") ||
            lower.starts_with("notshowin="))
            return false;
    }
    for (auto line : lines)
        if (line.starts_with("Exec=")) return true;
    return false;
}

// For /opt/zentik this gives Exec="/opt/zentik" --launched-at-login. refresh_if_enabled compares
// against the same text, so writer and comparison cannot drift apart.
std::string exec_line(std::string_view exe) { return "Exec=\"" + desktop_escape(exe) + "\" " + std::string(kFlag); }

Status remove_entry(const Environment& env) {
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    // A file that is already gone is the wanted result, so switching off twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return err(io_error(errno));
    return ok_status();
}

}  // namespace

Environment process_environment() {
    // The directories are read now, but the executable is passed as a function and looked up when
    // an entry is to be written or compared. Switching off therefore works even if that lookup
    // would fail.
    return Environment{running_executable, env_var("XDG_CONFIG_HOME"), home_directory()};
}

Result<std::string> desktop_path(const Environment& env) {
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is ignored in favour of the home directory, since it would make
    // the entry's place depend on the working directory.
    if (env.xdg_config_home && !env.xdg_config_home->empty() && env.xdg_config_home->front() == '/') {
        config = *env.xdg_config_home;
    } else {
        if (!env.home) return err("unknown path");
        config = std::filesystem::path(*env.home) / ".config";
    }
    return (config / "autostart" / kFileName).string();
}

std::string desktop_escape(std::string_view text) {
    // Order matters: the backslashes added for quote, backquote and dollar
    // must not be doubled by the backslash step.
    std::string out(text);
    auto replace_all = [&out](char c, std::string_view with) {
        std::string next;
        for (char ch : out) {
            if (ch == c)
                next += with;
            else
                next += ch;
        }
        out = std::move(next);
    };
    // A percent sign starts a field code in an Exec line, so a literal one is doubled. Each
    // backslash becomes four: a%b\c turns into a%%b\\\\c.
    replace_all('%', "%%");
    replace_all('\\', "\\\\\\\\");
    replace_all('"', "\\\"");
    replace_all('`', "\\`");
    replace_all('$', "\\$");
    return out;
}

Result<std::string> exe_to_safe_str(std::string_view path) {
    if (!utf8::is_valid(path)) return err("executable path is not valid UTF-8; cannot register for autostart");
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        // Tab, line feed and carriage return are let through here so that the next check can
        // refuse them with its own message. A line feed would end the Exec line and turn the rest
        // of the path into another line. Plain spaces are accepted because the path is quoted.
        if (b < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return err("executable path contains illegal control characters");
    }
    if (path.find_first_of("\t\n\r") != std::string_view::npos)
        return err("executable path contains whitespace that would corrupt the .desktop entry");
    return std::string(path);
}

std::string entry_content(std::string_view exe) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zentik Time Tracker\n" +
           exec_line(exe) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> is_enabled(const Environment& env) {
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    auto text = read_entry(path);
    if (!text) return false;
    return entry_enabled(*text);
}

Status enable(const Environment& env) {
    ZK_TRY_ASSIGN(std::string exe, env.executable());
    // The path is checked before anything is written, so a refused path leaves an existing entry
    // untouched.
    ZK_TRY_ASSIGN(std::string safe, exe_to_safe_str(exe));
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    return atomic_write(path, entry_content(safe));
}

Status set_enabled(const Environment& env, bool enabled) {
    std::lock_guard lock(entry_lock());
    // enable must not lock by itself: the mutex is not recursive and is already held here.
    if (enabled) return enable(env);
    return remove_entry(env);
}

Status refresh_if_enabled(const Environment& env) {
    std::lock_guard lock(entry_lock());
    ZK_TRY_ASSIGN(bool enabled, is_enabled(env));
    // An entry that is missing or was switched off by the user or the desktop stays that way; a
    // refresh never turns autostart on.
    if (!enabled) return ok_status();
    ZK_TRY_ASSIGN(std::string exe, env.executable());
    ZK_TRY_ASSIGN(std::string safe, exe_to_safe_str(exe));
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    if (auto text = read_entry(path)) {
        std::string expected = exec_line(safe);
        for (auto line : split_lines(*text)) {
            // Only the first Exec line decides. If it matches apart from trailing blanks, the file
            // is kept with any other edits in it; if it differs, the whole entry is rewritten.
            if (!line.starts_with("Exec=")) continue;
            if (utf8::trim_end(line) == expected) return ok_status();
            break;
        }
    }
    return enable(env);
}

}  // namespace autostart

Result<bool> autostart_is_enabled(Context&) { return autostart::is_enabled(autostart::process_environment()); }

Status autostart_set_enabled(Context&, bool enabled) {
    return autostart::set_enabled(autostart::process_environment(), enabled);
}

}  // namespace zentik::commands
