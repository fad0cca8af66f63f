#pragma once
// Start-up measurements for the benchmark in bench/startup: with
// ZENTIK_STARTUP_PROBE set, each window prints "paint <label> <ns>" (the
// CLOCK_REALTIME time in nanoseconds) on standard output once its page has
// loaded, shown its content and painted; "all-windows" also opens the three
// secondary windows after the main window painted, by pressing the
// interface's own buttons.
//
// With the probe on, the steps of start-up are printed too, as
// "mark <where> <step> <ns>": the shell's own steps ("shell"), the loading of
// each window's page, and what its page did (document start, each file it
// fetched, the module graph run, fonts ready, content shown) as the page's
// own performance timeline saw it. Once a page has painted and settled, what
// its frames showed from the first one on is printed as one line
// "frames <label> <JSON>" (see kProbeScript). Without the probe nothing is
// printed.
#include <string>
#include <string_view>

namespace zentik::app::gtk {

struct WebWindow;

enum class ProbeMode { Off, Paint, AllWindows };

ProbeMode probe_mode_from_env();

// Prints "mark <where> <step> <ns>" when the probe is on.
void probe_mark(std::string_view step, std::string_view where = "shell");

void add_paint_probe(WebWindow& w);

}  // namespace zentik::app::gtk
