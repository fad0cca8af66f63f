// The floor for this stack: one GTK window with one WebKitGTK view, drawn with
// the application's GPU policy (no hardware acceleration), that loads a page
// of plain text of about the main window's amount from a custom scheme. Prints
// "paint <label> <ns>" (CLOCK_REALTIME) once a page has loaded and painted,
// like the application's start-up probe. With --all-windows it then opens
// three more windows at the sizes of the application's secondary windows,
// related to the first view so that they share its web process as the
// application's do.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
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
                "</b> Review the worklog export and fix the totals of the day</span><span>1h " +
                std::to_string(i * 3) + "m</span></li>";
    }
    return html + "</ul></body></html>";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    static const std::string kPage = page();
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), kPage.size(), nullptr);
    webkit_uri_scheme_request_finish(request, stream, kPage.size(), "text/html");
    g_object_unref(stream);
}

bool g_all_windows = false;
WebKitWebView* g_main_view = nullptr;
WebKitSettings* g_settings = nullptr;

WebKitWebView* open_window(const char* label, int width, int height, WebKitWebView* related);

void painted(WebKitUserContentManager* content, WebKitJavascriptResult*, gpointer data) {
    const char* label = static_cast<const char*>(data);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::printf("paint %s %lld\n", label, static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(content, reinterpret_cast<gpointer>(&painted), data);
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
    WebKitUserScript* script = webkit_user_script_new(
        "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
        " window.webkit.messageHandlers.probe.postMessage(''))));",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);

    GObject* view = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", content, "settings", g_settings, nullptr))
                            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                    webkit_web_context_get_default(), "user-content-manager", content,
                                                    "settings", g_settings, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (!related) g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_all_windows = argc > 1 && std::strcmp(argv[1], "--all-windows") == 0;
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve, nullptr, nullptr);
    g_settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(g_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_main_view = open_window("main", 440, 640, nullptr);
    gtk_main();
}
