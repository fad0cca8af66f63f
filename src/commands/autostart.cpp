#include "common/utf8.hpp"
#include "commands/autostart.hpp"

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
    if (auto home = env_var("HOME"); home && !home->empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

Result<std::string> running_executable() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return err(io_error(errno));
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

// One decoded character of valid UTF-8 at text[i]; advances i.
char32_t next_char(std::string_view text, std::size_t& i) {
    auto b = static_cast<unsigned char>(text[i]);
    int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += len;
    return c;
}

// Unicode White_Space.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Both work on valid UTF-8 only (the entry text is checked before).
std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (!is_space(next_char(s, j))) break;
        i = j;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (!is_space(next_char(s, i))) keep = i;
    }
    return s.substr(0, keep);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A line feed ends a line, a carriage return before it is dropped; text after
// the last line feed is a line of its own.
std::vector<std::string_view> split_lines(std::string_view text) {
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
    for (auto line : lines) {
        std::string lower = ascii_lower(trim_end(trim_start(line)));
        if (lower == "hidden=true" || lower == "x-gnome-autostart-enabled=false" || lower.starts_with("onlyshowin=") ||
            lower.starts_with("notshowin="))
            return false;
    }
    for (auto line : lines)
        if (line.starts_with("Exec=")) return true;
    return false;
}

std::string exec_line(std::string_view exe) {
    return "Exec=\"" + desktop_escape(exe) + "\" " + std::string(kFlag);
}

Status remove_entry(const Environment& env) {
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return err(io_error(errno));
    return ok_status();
}

}  // namespace

Environment process_environment() {
    return Environment{running_executable, env_var("XDG_CONFIG_HOME"), home_directory()};
}

Result<std::string> desktop_path(const Environment& env) {
    std::filesystem::path config;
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
        if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') return err("executable path contains illegal control characters");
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
    ZK_TRY_ASSIGN(std::string safe, exe_to_safe_str(exe));
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    return atomic_write(path, entry_content(safe));
}

Status set_enabled(const Environment& env, bool enabled) {
    std::lock_guard lock(entry_lock());
    if (enabled) return enable(env);
    return remove_entry(env);
}

Status refresh_if_enabled(const Environment& env) {
    std::lock_guard lock(entry_lock());
    ZK_TRY_ASSIGN(bool enabled, is_enabled(env));
    if (!enabled) return ok_status();
    ZK_TRY_ASSIGN(std::string exe, env.executable());
    ZK_TRY_ASSIGN(std::string safe, exe_to_safe_str(exe));
    ZK_TRY_ASSIGN(std::string path, desktop_path(env));
    if (auto text = read_entry(path)) {
        std::string expected = exec_line(safe);
        for (auto line : split_lines(*text)) {
            if (!line.starts_with("Exec=")) continue;
            if (trim_end(line) == expected) return ok_status();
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
