// The floor for this stack: one GTK window with one WebKitGTK view, drawn with
// the application's GPU policy (no hardware acceleration), that loads a page
// of plain text of about the main window's amount from a custom scheme. Prints
// "paint <label> <ns>" (CLOCK_REALTIME) once a page has loaded and painted,
// like the application's start-up probe, and its steps as "mark <where> <step>
// <ns>" lines like the application's (the same page script reports the page's
// own timeline, so the two can be compared step by step). With --all-windows
// it then opens
// three more windows at the sizes of the application's secondary windows,
// related to the first view so that they share its web process as the
// application's do.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string page() {
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
        "body{margin:0;font:13px sans-serif;color:#1b1f29;background:#fff}"
        "header{height:44px;display:flex;align-items:center;gap:8px;padding:0 8px;border-bottom:1px solid #e4e7ee}"
        "li{display:flex;justify-content:space-between;padding:8px 12px;border-bottom:1px solid #eef0f4}"
        "ul{list-style:none;margin:0;padding:0}b{font-weight:600}</style></head><body>"
        "<header><b>Tasks</b><span>Work Logs</span></header><ul>";
    for (int i = 1; i <= 14; ++i) {
        html += "<li><span><b>PROJ-" + std::to_string(100 + i) +
                "</b> Review the worklog export and fix the totals of the day</span><span>1h " + std::to_string(i * 3) +
                "m</span></li>";
    }
    return html + "</ul></body></html>";
}

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void mark(const char* where, const char* step) {
    std::printf("mark %s %s %lld\n", where, step, now_ns());
    std::fflush(stdout);
}

// The same page script as the application's start-up probe: "paint" once the
// page has loaded, shown content and two frames passed; then "marks" with
// the page's own timeline ("<step> <epoch ms>" per line).
constexpr const char* kProbeScript = R"JS((() => {
  const post = (m) => window.webkit.messageHandlers.probe.postMessage(m);
  const marks = [["document-start", performance.now()]];
  const mark = (name) => marks.push([name, performance.now()]);
  let loaded = false;
  let content = false;
  const hasContent = () => !!document.body && document.body.textContent.trim() !== "";
  const report = async () => {
    await document.fonts.ready;
    mark("fonts-ready");
    const lines = marks.map(([n, t]) => `${n} ${(performance.timeOrigin + t).toFixed(3)}`);
    const nav = performance.getEntriesByType("navigation")[0];
    if (nav) lines.push(`page-fetched ${(performance.timeOrigin + nav.responseEnd).toFixed(3)}`);
    post("marks\n" + lines.join("\n"));
  };
  const painted = () => {
    if (!loaded || !content) return;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      mark("paint");
      post("paint");
      report();
    }));
  };
  const observer = new MutationObserver(() => {
    if (content || !hasContent()) return;
    content = true;
    mark("content");
    observer.disconnect();
    painted();
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
  addEventListener("DOMContentLoaded", () => mark("dom-content-loaded"));
  addEventListener("load", () => {
    mark("load");
    loaded = true;
    if (!content && hasContent()) { content = true; mark("content"); observer.disconnect(); }
    painted();
  });
})();)JS";

void serve(WebKitURISchemeRequest* request, gpointer) {
    static const std::string kPage = page();
    mark("served", "index.html");
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), kPage.size(), nullptr);
    webkit_uri_scheme_request_finish(request, stream, kPage.size(), "text/html");
    g_object_unref(stream);
}

bool g_all_windows = false;
WebKitWebView* g_main_view = nullptr;
WebKitSettings* g_settings = nullptr;

WebKitWebView* open_window(const char* label, int width, int height, WebKitWebView* related);

void print_page_marks(const char* label, std::string text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t space = line.rfind(' ');
        if (space == std::string::npos) continue;
        std::printf("mark %s %s %lld\n", label, line.substr(0, space).c_str(),
                    static_cast<long long>(std::strtod(line.c_str() + space + 1, nullptr) * 1e6));
    }
    std::fflush(stdout);
}

void painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const char* label = static_cast<const char*>(data);
    const long long at = now_ns();
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    const std::string message = text ? text : "";
    g_free(text);
    if (message.rfind("marks\n", 0) == 0) return print_page_marks(label, message.substr(6));
    std::printf("paint %s %lld\n", label, at);
    std::fflush(stdout);
    if (g_all_windows && std::strcmp(label, "main") == 0) {
        // The application's secondary windows and their sizes.
        open_window("settings", 980, 640, g_main_view);
        open_window("calendar", 1200, 620, g_main_view);
        open_window("team-stats", 1000, 680, g_main_view);
    }
}

WebKitWebView* open_window(const char* label, int width, int height, WebKitWebView* related) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(painted), const_cast<char*>(label));
    webkit_user_content_manager_register_script_message_handler(content, "probe");
    WebKitUserScript* script = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);

    GObject* view = related
                        ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                content, "settings", g_settings, nullptr))
                        : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                                "user-content-manager", content, "settings", g_settings, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (!related) g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (!related) {
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_STARTED) mark("main", "load-started");
                             if (event == WEBKIT_LOAD_COMMITTED) mark("main", "load-committed");
                             if (event == WEBKIT_LOAD_FINISHED) mark("main", "load-finished");
                         }),
                         nullptr);
        mark("shell", "main-window-created");
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

int main(int argc, char** argv) {
    mark("shell", "main");
    gtk_init(&argc, &argv);
    mark("shell", "gtk-init");
    g_all_windows = argc > 1 && std::strcmp(argv[1], "--all-windows") == 0;
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr, nullptr);
    g_settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(g_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_main_view = open_window("main", 440, 640, nullptr);
    mark("shell", "loop");
    gtk_main();
}
