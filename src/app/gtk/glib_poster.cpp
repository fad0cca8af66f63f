/*
 * Hands callables to the GTK main loop: each is boxed on the heap, run once by the loop, then
 * deleted by the source's destroy notification.
 */
#include "app/gtk/glib_poster.hpp"

#include <glib.h>

namespace zentik::app::gtk {

void GlibPoster::post(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source is what triggers that deletion.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_gui_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace zentik::app::gtk
