#pragma once
// The process entry: prepares the environment, builds the application
// context and the shell, runs the setup step and the GUI loop, and shuts the
// database down at the end.
namespace zentik::app::gtk {

// Never returns: the process ends with the status the GUI loop was asked to end with.
[[noreturn]] void run(int argc, char** argv);

}  // namespace zentik::app::gtk
