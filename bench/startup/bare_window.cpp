// The floor for this stack: one GTK window with one WebKitGTK view that loads
// an empty page from a custom scheme. Prints "paint main <ns>" (CLOCK_REALTIME)
// once the page has loaded and painted, like the application's start-up probe.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

static void serve(WebKitURISchemeRequest* request, gpointer) {
    static const char kPage[] = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
    g_object_unref(stream);
}

static void painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::printf("paint main %lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(painted), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "probe");
    WebKitUserScript* script = webkit_user_script_new(
        "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
        " window.webkit.messageHandlers.probe.postMessage(''))));",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 640);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
}
