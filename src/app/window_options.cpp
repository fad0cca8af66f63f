/*
 * Turns a page's JSON arguments into checked window options. Every field is read first, then the
 * reader's own errors are reported, then the label, the sizes and the address are checked, so the
 * caller gets either a complete set of options or the first error.
 */
#include "app/window_options.hpp"

#include <cmath>

#include "app/acl.hpp"
#include "app/app_context.hpp"

namespace zentik::app {

bool is_valid_label(std::string_view label) {
    if (label.empty()) return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> resolve_app_url(std::string_view url) {
    // A colon before any "/", "?" or "#" marks a scheme, as in "mailto:x", while
    // "index.html?t=10:30" stays relative. A "://" anywhere, even in the query, makes the address
    // count as absolute.
    if (url.find("://") != std::string_view::npos || url.find(':') < url.find_first_of("/?#")) {
        if (is_app_origin(url)) return std::string(url);
        return err("window url must be on the app origin: " + std::string(url));
    }
    while (url.starts_with('/')) url.remove_prefix(1);
    // With the leading slashes gone, "//host/x" becomes the path "host/x" on the app origin
    // instead of naming another host.
    return std::string(kAppOrigin) + "/" + std::string(url);
}

Result<WindowOptions> read_window_options(const json::Value& args) {
    json::ObjectReader r(args, "WindowOptions");
    WindowOptions o;
    o.label = r.required_string("label");
    std::string url = r.required_string("url");
    o.title = r.optional_string("title").value_or("");
    o.width = r.optional_f64("width").value_or(o.width);
    o.height = r.optional_f64("height").value_or(o.height);
    o.min_width = r.optional_f64("minWidth");
    o.min_height = r.optional_f64("minHeight");
    o.center = r.optional_bool("center").value_or(o.center);
    o.resizable = r.optional_bool("resizable").value_or(o.resizable);
    o.decorations = r.optional_bool("decorations").value_or(o.decorations);
    o.always_on_top = r.optional_bool("alwaysOnTop").value_or(o.always_on_top);
    o.skip_taskbar = r.optional_bool("skipTaskbar").value_or(o.skip_taskbar);
    o.visible = r.optional_bool("visible").value_or(o.visible);
    // The reads above return no error of their own, so nothing they gave may be relied on before
    // this call.
    if (auto e = r.finish()) return err("invalid window options: " + *e);
    if (!is_valid_label(o.label)) return err("invalid window label: " + o.label);
    // NaN and infinity fail here as well as zero and negative sizes; 100000 itself is still
    // accepted.
    auto positive = [](double v) { return std::isfinite(v) && v > 0 && v <= 100000; };
    if (!positive(o.width) || !positive(o.height) || (o.min_width && !positive(*o.min_width)) ||
        (o.min_height && !positive(*o.min_height)))
        return err("invalid window size");
    ZK_TRY_ASSIGN(o.url, resolve_app_url(url));
    return o;
}

}  // namespace zentik::app
