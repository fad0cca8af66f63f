/*
 * Hooks a WebDriver session up to the running shell: when the web context reports a new session,
 * it is given the application's name and version and a handler that supplies the shell's existing
 * view.
 */
#include "app/gtk/automation.hpp"

#include <string>

#include "app/app_context.hpp"
#include "app/gtk/shell.hpp"

namespace zentik::app::gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, Shell* shell) { return shell->automation_view(); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Shell* shell) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kPackageName).c_str());
    auto version = build_app_context();
    if (version.ok())
        webkit_application_info_set_version(info, static_cast<guint64>(version->version.major),
                                            static_cast<guint64>(version->version.minor),
                                            static_cast<guint64>(version->version.patch));
    webkit_automation_session_set_application_info(session, info);
    // Drops the reference created above, once the session has been given the info.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

}  // namespace

void enable_automation(Shell& shell) {
    // The handlers receive the shell as a raw pointer, so it must outlive these signal
    // connections.
    g_signal_connect(shell.web_context(), "automation-started", G_CALLBACK(on_automation_started), &shell);
}

}  // namespace zentik::app::gtk
