#include "app/acl.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "app/app_context.hpp"

namespace zentik::app {

namespace {

constexpr std::array<std::pair<std::string_view, Builtin>, 14> kGranted = {{
    {"plugin:window|create", Builtin::WindowCreate},
    {"plugin:window|show", Builtin::WindowShow},
    {"plugin:window|hide", Builtin::WindowHide},
    {"plugin:window|unminimize", Builtin::WindowUnminimize},
    {"plugin:window|start_dragging", Builtin::WindowStartDragging},
    {"plugin:window|cursor_position", Builtin::WindowCursorPosition},
    {"plugin:opener|open_url", Builtin::OpenUrl},
    {"plugin:process|exit", Builtin::ProcessExit},
    {"plugin:process|restart", Builtin::ProcessRestart},
    {"plugin:app|version", Builtin::AppVersion},
    {"plugin:event|emit", Builtin::EventEmit},
    {"plugin:event|emit_to", Builtin::EventEmitTo},
    {"plugin:updater|check", Builtin::UpdaterCheck},
    {"plugin:updater|download_and_install", Builtin::UpdaterDownloadAndInstall},
}};

constexpr std::array<std::string_view, 4> kGrantedWindows = {"main", "settings", "calendar", "team-stats"};

constexpr std::string_view kMailto = "mailto:";

// The percent-decoded text, or nothing when a '%' is not followed by two
// hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) return std::nullopt;
        const int hi = text::hex_value(in[i + 1]), lo = text::hex_value(in[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Whether decoded text cannot be passed on to a mail program: bytes that are
// not UTF-8, or a control character: C0 or DEL, a C1 one (U+0080 to U+009F),
// or the line and paragraph separators U+2028 and U+2029. A line break can
// start another header in the mail program and a NUL can cut the text short,
// so an address, subject or body that decodes to one is not passed on.
bool has_control(std::string_view decoded) {
    if (!utf8::is_valid(decoded)) return true;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (is_control(decoded[i])) return true;
        const auto at = [&](std::size_t k) {
            return i + k < decoded.size() ? static_cast<unsigned char>(decoded[i + k]) : 0;
        };
        if (at(0) == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return true;
        if (at(0) == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) return true;
    }
    return false;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One mail address as a mail program reads it: a local part and a domain,
// with none of the characters that would start another address, a header or
// a comment once the handler has decoded the text.
bool is_plain_address(std::string_view a) {
    const auto at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
    const auto local = a.substr(0, at), domain = a.substr(at + 1);
    for (char c : local) {
        const bool ok = is_alnum(c) || static_cast<unsigned char>(c) >= 0x80 ||
                        std::string_view("!$'*+-/^_`{|}~.").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    for (char c : domain)
        if (!(is_alnum(c) || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80)) return false;
    return true;
}

// A comma-separated list of plain addresses, percent-encoded; empty is allowed.
bool is_address_list(std::string_view encoded) {
    if (encoded.empty()) return true;
    const auto decoded = percent_decode(encoded);
    if (!decoded || has_control(*decoded)) return false;
    std::string_view rest = *decoded;
    while (true) {
        const auto comma = rest.find(',');
        if (!is_plain_address(rest.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

// "mailto:" addresses, then optionally "?" and headers joined by "&", each
// "name=value" with the name to, subject or body (in any case). Mail
// programs take other headers too (cc, attach, in-reply-to …); some of them
// would attach local files, so they are not passed on.
bool is_plain_mailto(std::string_view url) {
    std::string_view rest = url.substr(kMailto.size());
    const auto question = rest.find('?');
    if (!is_address_list(rest.substr(0, question))) return false;
    if (question == std::string_view::npos) return true;
    std::string_view query = rest.substr(question + 1);
    if (query.empty()) return true;
    while (true) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        const auto eq = field.find('=');
        if (eq == std::string_view::npos) return false;
        const auto name = percent_decode(field.substr(0, eq));
        const std::string_view value = field.substr(eq + 1);
        if (!name) return false;
        if (text::iequals_ascii(*name, "to")) {
            if (!is_address_list(value)) return false;
        } else if (text::iequals_ascii(*name, "subject") || text::iequals_ascii(*name, "body")) {
            const auto decoded = percent_decode(value);
            if (!decoded || has_control(*decoded)) return false;
        } else {
            return false;
        }
        if (amp == std::string_view::npos) return true;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

bool is_builtin_name(std::string_view name) { return name.starts_with(kBuiltinPrefix); }

std::optional<Builtin> granted_builtin(std::string_view name) {
    for (const auto& [n, op] : kGranted)
        if (n == name) return op;
    return std::nullopt;
}

bool is_app_origin(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    if (uri.size() == kAppOrigin.size()) return true;
    char next = uri[kAppOrigin.size()];
    return next == '/' || next == '?' || next == '#';
}

bool is_granted_window(std::string_view label) {
    for (auto w : kGrantedWindows)
        if (w == label) return true;
    return false;
}

std::string not_allowed_error(std::string_view name) {
    std::string out = "Command ";
    out.append(name).append(" not allowed by ACL");
    return out;
}

Result<Builtin> check_builtin(std::string_view name, std::string_view window_label, std::string_view page_uri) {
    auto op = granted_builtin(name);
    if (!op || !is_granted_window(window_label) || !is_app_origin(page_uri)) return err(not_allowed_error(name));
    return *op;
}

Status check_open_url(std::string_view url) {
    bool allowed = true;
    for (char c : url) allowed = allowed && !is_control(c);
    if (allowed) {
        if (text::starts_with_ascii_ci(url, "https://") || text::starts_with_ascii_ci(url, "http://")) {
            // The browser takes any address.
        } else if (text::starts_with_ascii_ci(url, kMailto)) {
            // A fragment means nothing to a mail program; raw blanks are not an address.
            allowed = url.find_first_of("# ") == std::string_view::npos && is_plain_mailto(url);
        } else {
            allowed = false;
        }
    }
    if (allowed) return ok_status();
    std::string e = "Not allowed to open url ";
    e.append(url);
    return err(std::move(e));
}

}  // namespace zentik::app
