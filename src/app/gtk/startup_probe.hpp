#pragma once
// Start-up measurements for the benchmark in bench/startup: with
// ZENTIK_STARTUP_PROBE set, each window prints "paint <label> <ns>" (the
// CLOCK_REALTIME time in nanoseconds) on standard output once its page has
// loaded and painted; "all-windows" also opens the three secondary windows
// after the main window painted, by pressing the interface's own buttons.
#include <string>

namespace zentik::app::gtk {

struct WebWindow;

enum class ProbeMode { Off, Paint, AllWindows };

ProbeMode probe_mode_from_env();

void add_paint_probe(WebWindow& w);

}  // namespace zentik::app::gtk
