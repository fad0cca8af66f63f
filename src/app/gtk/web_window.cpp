#include "app/gtk/web_window.hpp"

#include <cmath>
#include <cstdio>

#include "app/acl.hpp"
#include "app/bridge_protocol.hpp"
#include "app/gtk/bridge.hpp"
#include "app/gtk/navigation.hpp"
#include "app/gtk/screen.hpp"
#include "app/gtk/shell.hpp"
#include "app/gtk/startup_probe.hpp"

namespace zentik::app::gtk {

namespace {

int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

struct PointerAt {
    GdkWindow* window;
    GdkDevice* pointer;
    gdouble x;
    gdouble y;
    GdkModifierType state;
};

std::optional<PointerAt> pointer_at(WebWindow& w) {
    GtkWidget* view = GTK_WIDGET(w.view);
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window || !gtk_widget_get_mapped(view)) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (!under || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(window)) return std::nullopt;
    PointerAt at{window, pointer, 0, 0, {}};
    gdk_window_get_device_position_double(window, pointer, &at.x, &at.y, &at.state);
    if (at.x < 0 || at.y < 0 || at.x >= gdk_window_get_width(window) || at.y >= gdk_window_get_height(window))
        return std::nullopt;
    return at;
}

// A page learns where the pointer is only from the pointer's own events: a
// pointer that rests over the view while its page loads, or while the window
// is shown, stays unknown to the page (its hover state included) until it
// moves. So the view is told where the pointer is, as the pointer's own move
// would, when it is over this window.
void tell_pointer_place(WebWindow& w) {
    auto at = pointer_at(w);
    if (!at) return;
    gint root_x = 0, root_y = 0;
    gdk_window_get_root_coords(at->window, static_cast<gint>(at->x), static_cast<gint>(at->y), &root_x, &root_y);
    GdkEvent* move = gdk_event_new(GDK_MOTION_NOTIFY);
    move->motion.window = GDK_WINDOW(g_object_ref(at->window));
    move->motion.send_event = TRUE;
    move->motion.time = GDK_CURRENT_TIME;
    move->motion.x = at->x;
    move->motion.y = at->y;
    move->motion.x_root = root_x;
    move->motion.y_root = root_y;
    move->motion.state = at->state;
    gdk_event_set_device(move, at->pointer);
    gtk_widget_event(GTK_WIDGET(w.view), move);
    gdk_event_free(move);
}

gboolean on_map(GtkWidget*, GdkEvent*, WebWindow* w) {
    w->mapped = true;
    if (w->pending_position) {
        move_to(w->window, *w->pending_position);
        w->pending_position.reset();
    }
    return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, WebWindow* w) {
    w->mapped = false;
    // The window manager places the window anew when it is shown again: that
    // placement is not a move of the user's.
    w->placed = false;
    return FALSE;
}

// A window-manager close (Alt+F4, the close button).
gboolean on_delete(GtkWidget*, GdkEvent*, WebWindow* w) { return w->shell->on_close_requested(*w) ? TRUE : FALSE; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    const bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        if (!keep_context_menu_action(webkit_context_menu_item_get_stock_action(item), editable))
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    // Separators left at either end or doubled by the removals go too.
    bool previous_was_separator = true;
    items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && (previous_was_separator || !l->next)) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_was_separator = separator;
    }
    g_list_free(items);
    const guint left = webkit_context_menu_get_n_items(menu);
    if (left > 0) {
        auto* last = webkit_context_menu_get_item_at_position(menu, left - 1);
        if (last && webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
    }
    // TRUE: no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, WebWindow* w) {
    // Configure events also come for resizes, and one comes when the window
    // manager first places the window: neither is a move.
    if (!w->mapped) return FALSE;
    Position p = outer_position(w->window);
    if (!w->placed) {
        w->placed = true;
        w->last_position = p;
        return FALSE;
    }
    if (w->last_position == p) return FALSE;
    w->last_position = p;
    w->shell->on_window_moved(*w, p);
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, WebWindow* w) {
    w->shell->on_focus_changed(*w, true);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, WebWindow* w) {
    w->shell->on_focus_changed(*w, false);
    return FALSE;
}

void on_destroy(GtkWidget*, WebWindow* w) { w->shell->on_window_destroyed(*w); }

gboolean on_button_press(GtkWidget*, GdkEventButton* e, WebWindow* w) {
    if (e->type == GDK_BUTTON_PRESS)
        w->held_button = ButtonPress{e->button, static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time};
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, WebWindow* w) {
    w->held_button.reset();
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WebWindow* w) {
    if (event == WEBKIT_LOAD_STARTED) w->shell->on_load_started(*w);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // Only a page of the app's own is the window's page: the stopped page
        // has no address at all.
        const char* uri = webkit_web_view_get_uri(view);
        if (uri && is_app_origin(uri)) w->page_ends.page_loaded();
    }
    if (event == WEBKIT_LOAD_FINISHED) tell_pointer_place(*w);
}

// The window's web process ended (it crashed, was killed, or went over its
// memory limit): the page is gone and the window would stay blank. Its page
// is loaded again in a new web process, once for each end, until it has
// ended too often within a short time: then the window shows a plain page
// that says so and loads the window's page again only when asked. Windows
// that shared the process each hear this for themselves.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, WebWindow* w) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed or was killed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it went over its memory limit"
                                                                           : "it was ended";
    const char* current = webkit_web_view_get_uri(view);
    const char* who = w->label.c_str();
    switch (w->page_ends.ended(PageEnds::Clock::now())) {
        case AfterPageEnd::reload: {
            const std::string page = current && is_app_origin(current) ? current : w->url;
            std::fprintf(stderr, "The web process of window %s ended (%s); its page is loaded again.\n", who, why);
            webkit_web_view_load_uri(view, page.c_str());
            return;
        }
        case AfterPageEnd::stop:
            w->stopped_url = current && is_app_origin(current) ? current : w->url;
            std::fprintf(stderr,
                         "The web process of window %s ended (%s), %d times within a minute: the window stopped "
                         "working, and its page is loaded again only when asked.\n",
                         who, why, kPageEndsToStop);
            webkit_web_view_load_html(view, stopped_page_html(w->stopped_url, w->shell->theme()).c_str(), nullptr);
            return;
        case AfterPageEnd::show_stopped_page:
            std::fprintf(stderr, "The web process of window %s ended (%s); the window stays stopped.\n", who, why);
            webkit_web_view_load_html(view, stopped_page_html(w->stopped_url, w->shell->theme()).c_str(), nullptr);
            return;
        case AfterPageEnd::leave_empty:
            std::fprintf(stderr, "The web process of window %s ended (%s) again; the window is left empty.\n", who,
                         why);
            return;
    }
}

// The page asked to close its window (window.close(), or a WebDriver session ending).
void on_close(WebKitWebView*, WebWindow* w) { gtk_widget_destroy(GTK_WIDGET(w->window)); }

}  // namespace

bool keep_context_menu_action(WebKitContextMenuAction action, bool editable) {
    if (!editable) return false;
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return true;
        default: return false;
    }
}

void set_theme_background(WebWindow& w, const std::string& theme) {
    GdkRGBA background{1.0, 1.0, 1.0, 1.0};
    const auto color = theme_background(theme);
    if (color) gdk_rgba_parse(&background, std::string(*color).c_str());
    webkit_web_view_set_background_color(w.view, &background);
    // The window itself shows for a few frames after it is mapped, before
    // the view has drawn: it takes the same colour (or the desktop's own).
    if (!w.theme_background) {
        w.theme_background = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)),
                                       GTK_STYLE_PROVIDER(w.theme_background), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(w.theme_background);
    }
    const std::string css = color ? "window { background-color: " + std::string(*color) + "; }" : std::string();
    gtk_css_provider_load_from_data(w.theme_background, css.c_str(), static_cast<gssize>(css.size()), nullptr);
}

void set_start_theme(WebWindow& w, const std::string& theme) {
    const std::string source = theme_start_script(theme);
    if (!source.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w.content, script);
        webkit_user_script_unref(script);
    }
    set_theme_background(w, theme);
}

void place_window(WebWindow& w, Position p) {
    move_to(w.window, p);
    if (!w.mapped) w.pending_position = p;
}

void build_web_window(WebWindow& w, const WindowOptions& o, WebKitWebContext* context, WebKitSettings* settings,
                      WebKitWebView* related, bool automation, bool probe_paint) {
    w.url = o.url;
    w.content = webkit_user_content_manager_new();
    g_signal_connect(w.content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(on_bridge_message), &w);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kMessageHandler, nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(page_start_script(w.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.content, script);
    webkit_user_script_unref(script);

    // A related view shares the web process of the view it relates to.
    auto* view = related
                     ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", w.content,
                                    "settings", settings, "is-controlled-by-automation", automation, nullptr)
                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", w.content,
                                    "settings", settings, "is-controlled-by-automation", automation, nullptr);
    w.view = WEBKIT_WEB_VIEW(view);
    g_object_unref(w.content);  // the view keeps it
    if (probe_paint) add_paint_probe(w);

    w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w.window, o.title.c_str());
    gtk_window_set_decorated(w.window, o.decorations);
    gtk_window_set_resizable(w.window, o.resizable);
    if (o.resizable) {
        gtk_window_set_default_size(w.window, pixels(o.width), pixels(o.height));
    } else {
        // A window that cannot be resized takes its content's size.
        gtk_widget_set_size_request(GTK_WIDGET(w.view), pixels(o.width), pixels(o.height));
    }
    if (o.min_width || o.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = o.min_width ? pixels(*o.min_width) : 1;
        geometry.min_height = o.min_height ? pixels(*o.min_height) : 1;
        gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (o.center) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(w.window, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(w.window, o.skip_taskbar);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));

    g_signal_connect(w.window, "map-event", G_CALLBACK(on_map), &w);
    g_signal_connect(w.window, "unmap-event", G_CALLBACK(on_unmap), &w);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
    g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
    g_signal_connect(w.window, "focus-out-event", G_CALLBACK(on_focus_out), &w);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
    g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
    g_signal_connect(w.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button_press), &w);
    g_signal_connect(w.view, "button-release-event", G_CALLBACK(on_button_release), &w);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(w.view, "close", G_CALLBACK(on_close), &w);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);

    webkit_web_view_load_uri(w.view, o.url.c_str());
    if (o.visible) {
        gtk_widget_show(GTK_WIDGET(w.window));
        present(w.window);
    }
}

std::optional<PointerPlace> pointer_in_view(WebWindow& w) {
    auto at = pointer_at(w);
    if (!at) return std::nullopt;
    // The page's units are the view's at its zoom level.
    const double zoom = webkit_web_view_get_zoom_level(w.view);
    const double scale = zoom > 0 ? zoom : 1.0;
    return PointerPlace{at->x / scale, at->y / scale};
}

void detach_web_window(WebWindow& w) {
    if (w.content) g_signal_handlers_disconnect_by_data(w.content, &w);
    if (w.view) g_signal_handlers_disconnect_by_data(w.view, &w);
    if (w.window) g_signal_handlers_disconnect_by_data(w.window, &w);
}

}  // namespace zentik::app::gtk
