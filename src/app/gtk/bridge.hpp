#pragma once
// The page side of the shell: one script message with reply per request,
// answered exactly once on the GUI thread.
#include <webkit2/webkit2.h>

namespace zentik::app::gtk {

struct WebWindow;

// The handler of the "zentik" script message of one window.
gboolean on_bridge_message(WebKitUserContentManager* content, JSCValue* message, WebKitScriptMessageReply* reply,
                           WebWindow* window);

}  // namespace zentik::app::gtk
