#pragma once
// Settings of the web pages' script engine that the application starts its
// web process with. The engine reads them from the environment, which the web
// process inherits, so they are set before the first view exists.
//
// The engine compiles a function to machine code once it has been called a
// few dozen times (or looped a few hundred). Most of the interface's script
// runs only while a window starts (module bodies, component set-up, the stores'
// first loads) and never again, yet it crosses that bar, and each compiled
// function keeps its code and the profiling data behind it for the life of
// the page: about 6 MB of the web process's memory with the four windows open.
// A higher bar keeps that start-up script in the interpreter, while code that
// really runs hot (long lists, the statistics) is still compiled after a
// thousand or so calls.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zentik::app {

// The engine's warm-up counts before a function is compiled (the engine's own
// defaults are 500 and 100).
inline constexpr const char* kJitAfterWarmUpVariable = "JSC_thresholdForJITAfterWarmUp";
inline constexpr const char* kJitSoonVariable = "JSC_thresholdForJITSoon";
inline constexpr const char* kJitThreshold = "20000";

// The variables to set: each of the settings above whose variable the
// environment (`lookup`, like getenv) does not name already, so that a value
// the user gives wins.
std::vector<std::pair<std::string, std::string>> web_process_env_defaults(
    const std::function<const char*(const char*)>& lookup);

}  // namespace zentik::app
