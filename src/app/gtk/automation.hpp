#pragma once
// WebDriver support: with --automation the web context accepts a
// WebKitWebDriver session, which drives the main window's view.
namespace zentik::app::gtk {

class Shell;

void enable_automation(Shell& shell);

}  // namespace zentik::app::gtk
