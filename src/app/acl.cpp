#include "app/acl.hpp"

#include "common/text.hpp"

#include <array>
#include <utility>

#include "app/app_context.hpp"

namespace zentik::app {

namespace {

constexpr std::array<std::pair<std::string_view, Builtin>, 13> kGranted = {{
    {"plugin:window|create", Builtin::WindowCreate},
    {"plugin:window|show", Builtin::WindowShow},
    {"plugin:window|hide", Builtin::WindowHide},
    {"plugin:window|unminimize", Builtin::WindowUnminimize},
    {"plugin:window|start_dragging", Builtin::WindowStartDragging},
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

constexpr std::array<std::string_view, 4> kOpenScope = {"mailto:", "tel:", "http://", "https://"};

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
    for (auto prefix : kOpenScope) {
        if (url.size() < prefix.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < prefix.size() && match; ++i) match = text::ascii_lower(url[i]) == prefix[i];
        if (match) return ok_status();
    }
    std::string e = "Not allowed to open url ";
    e.append(url);
    return err(std::move(e));
}

}  // namespace zentik::app
