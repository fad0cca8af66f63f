#pragma once
// What the command line of a launch says.
#include <string>
#include <string_view>
#include <vector>

namespace zentik::app {

inline constexpr std::string_view kLaunchedAtLoginFlag = "--launched-at-login";
// Started by WebKitWebDriver: the driver takes over the main window's view.
inline constexpr std::string_view kAutomationFlag = "--automation";

// True when any argument, the program path included, is exactly `flag`.
bool has_flag(const std::vector<std::string>& argv, std::string_view flag);

}  // namespace zentik::app
