#pragma once
// The arguments of a page's request to open a window, read and checked before
// anything is created.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::app {

struct WindowOptions {
    std::string label;
    std::string url;  // absolute, on the app origin
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
};

// Letters, digits and "-", "/", ":", "_"; not empty.
bool is_valid_label(std::string_view label);

// A page address relative to the app origin ("index.html?view=settings") made
// absolute; an absolute address must already be on the app origin.
Result<std::string> resolve_app_url(std::string_view url);

// Reads {label, url, title, width, height, minWidth?, minHeight?, center,
// resizable, decorations, alwaysOnTop, skipTaskbar, visible}; label and url are
// required, the rest have the defaults above.
Result<WindowOptions> read_window_options(const json::Value& args);

}  // namespace zentik::app
