#pragma once
// What a webview may load: pages of the app origin only. Links the user opens
// in a new window (target "_blank", or with Ctrl or Shift) whose scheme is
// http, https, mailto or tel go to the desktop's default handler instead;
// everything else is refused, dropped files included.
#include <webkit2/webkit2.h>

namespace zentik::app::gtk {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

// Opens a URL with the desktop's default handler; `done` gets the error text
// or nothing. Runs on the GUI thread.
void open_with_default_handler(const char* url, void (*done)(const char* error, gpointer), gpointer data);

}  // namespace zentik::app::gtk
