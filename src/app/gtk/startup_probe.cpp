#include "app/gtk/startup_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "app/gtk/web_window.hpp"

namespace zentik::app::gtk {

namespace {

constexpr const char* kProbeHandler = "zentikStartupProbe";

constexpr const char* kProbeScript =
    "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.zentikStartupProbe.postMessage(''))));";

// The three secondary windows, opened the way the user opens them: through the
// interface's own buttons, so they come at their real sizes and their pages do
// their real start-up work.
constexpr const char* kOpenSecondaryScript =
    "for (const name of ['Settings', 'Calendar', 'Team Statistics'])"
    " document.querySelector(`button[aria-label=\"${name}\"]`)?.click();";

void open_secondary_windows(WebWindow& main) {
    webkit_web_view_evaluate_javascript(main.view, kOpenSecondaryScript, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void on_painted(WebKitUserContentManager* content, WebKitJavascriptResult*, WebWindow* w) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::printf("paint %s %lld\n", w->label.c_str(), static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fflush(stdout);
    // Once per window.
    g_signal_handlers_disconnect_by_func(content, reinterpret_cast<gpointer>(&on_painted), w);
    if (w->label == "main" && probe_mode_from_env() == ProbeMode::AllWindows) open_secondary_windows(*w);
}

}  // namespace

ProbeMode probe_mode_from_env() {
    const char* v = std::getenv("ZENTIK_STARTUP_PROBE");
    if (!v || !*v) return ProbeMode::Off;
    return std::string_view(v) == "all-windows" ? ProbeMode::AllWindows : ProbeMode::Paint;
}

void add_paint_probe(WebWindow& w) {
    g_signal_connect(w.content, (std::string("script-message-received::") + kProbeHandler).c_str(),
                     G_CALLBACK(on_painted), &w);
    webkit_user_content_manager_register_script_message_handler(w.content, kProbeHandler);
    WebKitUserScript* script = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.content, script);
    webkit_user_script_unref(script);
}

}  // namespace zentik::app::gtk
