#pragma once
// One window with its webview: creation and the GTK/WebKit signals that feed
// the shell's window events, the bridge and the navigation policy.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/page_ends.hpp"
#include "app/window_options.hpp"
#include "app/window_position.hpp"

namespace zentik::app::gtk {

class Shell;

struct ButtonPress {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
};

struct WebWindow {
    Shell* shell = nullptr;
    std::string label;
    // The page the window opened on, loaded again when its web process ends
    // before the page had an address of the app's own.
    std::string url;
    // The ends of the window's web process; after too many the window shows
    // a plain page that loads `stopped_url` again when asked.
    PageEnds page_ends;
    std::string stopped_url;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;

    // Moves count only after the window manager's first placement.
    bool mapped = false;
    bool placed = false;
    std::optional<Position> last_position;
    // Where the program placed the window before it was mapped; applied again
    // once mapped, since window managers adjust positions set before mapping.
    std::optional<Position> pending_position;

    // The window's own background in the stored theme, seen before the view
    // draws anything (owned by the window's style context).
    GtkCssProvider* theme_background = nullptr;

    // The start-up probe reported this window's first paint.
    bool probe_painted = false;

    // The button held down on the page right now, for a window drag.
    std::optional<ButtonPress> held_button;
};

// Builds the window and its view (related to `related` when given, so that it
// shares that view's web process) and starts loading options.url. The window
// is shown only when options.visible.
void build_web_window(WebWindow& w, const WindowOptions& options, WebKitWebContext* context, WebKitSettings* settings,
                      WebKitWebView* related, bool automation, bool probe_paint);

// Hands `theme` (the stored setting's value) to the pages this window loads,
// before they paint, and gives the window and its view that theme's
// background for the time before its page paints. Once per window, before
// its page starts: changing a view's scripts later breaks what a page is
// evaluating for a driver at that moment.
void set_start_theme(WebWindow& w, const std::string& theme);

// The window's and its view's background alone, in `theme`.
void set_theme_background(WebWindow& w, const std::string& theme);

// Puts the window at `p` (outer position, physical pixels), now and again
// when it is next mapped.
void place_window(WebWindow& w, Position p);

// Where the pointer is in the window's view, in the page's own units, when it
// is over the view and no other window covers it there.
struct PointerPlace {
    double x = 0;
    double y = 0;
};
std::optional<PointerPlace> pointer_in_view(WebWindow& w);

// Which context-menu actions a page keeps: editing actions in a text field,
// nothing anywhere else (no Back, Forward, Stop or Reload).
bool keep_context_menu_action(WebKitContextMenuAction action, bool editable);

// Disconnects every signal handler that points at `w`.
void detach_web_window(WebWindow& w);

}  // namespace zentik::app::gtk
