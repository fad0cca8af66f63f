/*
 * Derives a MIME type from the extension of a path's last segment, ignoring ASCII case, with
 * text/html as the answer when nothing matches.
 */
#include <array>
#include <utility>

#include "app/assets.hpp"

#include "common/text.hpp"

namespace zentik::app {

namespace {

// The size must equal the number of entries: a larger one would add empty pairs, and those would
// match a name ending in a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension = {{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"csv", "text/csv"},
    {"txt", "text/plain"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"bin", "application/octet-stream"},
}};

}  // namespace

std::string_view mime_for_path(std::string_view path) {
    // The directories are cut off first, so a dot in one is not taken for an extension:
    // "/v1.js/readme" gives text/html.
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view ext = name.substr(dot + 1);
        for (const auto& [e, mime] : kByExtension)
            if (text::iequals_ascii(e, ext)) return mime;
    }
    return "text/html";
}

}  // namespace zentik::app
