#include "app/gtk/navigation.hpp"

#include <string_view>

#include "app/acl.hpp"

namespace zentik::app::gtk {

namespace {

// A left click on a link, with neither Alt nor Meta, that asks for a new
// window or is made with Ctrl or Shift.
bool asks_for_default_handler(WebKitNavigationAction* action, bool new_window) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    if (webkit_navigation_action_get_mouse_button(action) != 1) return false;
    guint mods = webkit_navigation_action_get_modifiers(action);
    if (mods & (GDK_MOD1_MASK | GDK_META_MASK)) return false;
    return new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

bool inside_app(std::string_view uri) {
    // Frames that the page makes itself start empty and inherit its origin.
    return is_app_origin(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

void ignore_error(const char*, gpointer) {}

}  // namespace

void open_with_default_handler(const char* url, void (*done)(const char* error, gpointer), gpointer data) {
    struct Pending {
        void (*done)(const char*, gpointer);
        gpointer data;
    };
    g_app_info_launch_default_for_uri_async(
        url, nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer p) {
            auto* pending = static_cast<Pending*>(p);
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                pending->done(error ? error->message : "failed to open url", pending->data);
                if (error) g_error_free(error);
            } else {
                pending->done(nullptr, pending->data);
            }
            delete pending;
        },
        new Pending{done, data});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string_view target = uri ? uri : "";
            bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
            // No page ever opens a window of its own: windows come from the shell.
            if (!new_window && inside_app(target)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            if (uri && asks_for_default_handler(action, new_window) && check_open_url(target).ok())
                open_with_default_handler(uri, ignore_error, nullptr);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // What the view cannot show would become a download: refuse it.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default: return FALSE;
    }
}

}  // namespace zentik::app::gtk
