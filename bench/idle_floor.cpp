// The floors for the idle benchmark, one GTK window of the main window's size:
//   idle_floor        one WebKitGTK view, drawn with the application's GPU
//                     policy (no hardware acceleration), whose page shows a
//                     running clock that its own script steps once a second.
//                     Whatever this costs, any interface that shows seconds in
//                     a web view costs at least as much on the same machine.
//   idle_floor hidden the same window, hidden (gtk_widget_hide) three seconds
//                     after its page loaded, as the app's main window is
//                     hidden to the tray: what a hidden web view costs by
//                     itself (the page stops its clock while hidden, as the
//                     app's does).
//   idle_floor label  no web view: a GtkLabel that a GLib timer steps once a
//                     second, the cost of a native clock that a tray label
//                     counting seconds is held to.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
    "body{margin:0;font:13px sans-serif;color:#1b1f29;background:#fff}"
    "header{height:44px;display:flex;align-items:center;padding:0 8px;border-bottom:1px solid #e4e7ee}"
    "section{margin:10px 12px;padding:12px 14px;border-radius:12px;color:#fff;"
    "background:linear-gradient(135deg,#4f46e5,#7c3aed);display:flex;justify-content:space-between}"
    ".clock{font:600 22px monospace;font-variant-numeric:tabular-nums}</style></head><body>"
    "<header><b>Tasks</b></header><section><b>PROJ-1</b><span class=\"clock\" id=\"c\">00:00:00</span></section>"
    "<script>let s=0,id=0;const p=n=>String(n).padStart(2,'0');const tick=()=>{s++;"
    "document.getElementById('c').textContent=p(Math.floor(s/3600))+':'+p(Math.floor(s/60)%60)+':'+p(s%60)};"
    "const go=()=>{clearInterval(id);if(!document.hidden)id=setInterval(tick,1000)};"
    "document.addEventListener('visibilitychange',go);go()</script></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string page = kPage;
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(page.c_str()), page.size(), g_free);
    webkit_uri_scheme_request_finish(request, stream, page.size(), "text/html");
    g_object_unref(stream);
}

gboolean step_label(gpointer label) {
    static int s = 0;
    ++s;
    char text[32];
    g_snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    gtk_label_set_text(GTK_LABEL(label), text);
    return G_SOURCE_CONTINUE;
}

int label_floor() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 640);
    GtkWidget* label = gtk_label_new("00:00:00");
    gtk_container_add(GTK_CONTAINER(window), label);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_timeout_add(1000, step_label, label);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

void hide_after_load(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 3,
        [](gpointer w) -> gboolean {
            gtk_widget_hide(GTK_WIDGET(w));
            return G_SOURCE_REMOVE;
        },
        window, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "label") return label_floor();
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 640);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (mode == "hidden") g_signal_connect(view, "load-changed", G_CALLBACK(hide_after_load), window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://page");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
