#pragma once
// The application's fixed configuration, built once at start-up and handed to
// the shell: who the application is, the one window that exists from the
// start, and its own origin for the embedded interface.
#include <string_view>

#include "common/result.hpp"
#include "common/semver.hpp"
#include "common/version.hpp"

namespace zentik::app {

inline constexpr std::string_view kProductName = "Zentik Time Tracker";
inline constexpr std::string_view kIdentifier = "app.zentik.time-tracker";
inline constexpr std::string_view kPackageName = "zentik-time-tracker";

// The interface is served from this origin only.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// How a window looks when it is created (sizes in logical pixels).
struct WindowDeclaration {
    std::string_view label;
    std::string_view page;  // relative to the app origin
    std::string_view title;
    double width = 0;
    double height = 0;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
};

struct AppContext {
    std::string_view product_name;
    Version version;
    std::string_view identifier;
    WindowDeclaration main_window;
};

// Fails only when the version text is not a semantic version.
Result<AppContext> build_app_context();

}  // namespace zentik::app
