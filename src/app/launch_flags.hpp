#pragma once
// What the command line of a launch says.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentik::app {

inline constexpr std::string_view kLaunchedAtLoginFlag = "--launched-at-login";
// Started by WebKitWebDriver: the driver takes over the main window's view.
inline constexpr std::string_view kAutomationFlag = "--automation";

// The update feed to check instead of the built-in one; honoured only together
// with --automation, so that end-to-end tests can point the app at a fake feed.
// Downloads are still verified against the built-in public key.
inline constexpr std::string_view kUpdateUrlFlag = "--update-url";
// Addresses of the vendor service, the Atlassian API gateway, Google Calendar,
// Microsoft Graph and Google's token revocation to use instead of the built-in
// ones; honoured only together with --automation, for end-to-end tests against
// fake services.
inline constexpr std::string_view kVendorUrlFlag = "--vendor-url";
inline constexpr std::string_view kAtlassianUrlFlag = "--atlassian-url";
inline constexpr std::string_view kGoogleUrlFlag = "--google-url";
inline constexpr std::string_view kGraphUrlFlag = "--graph-url";
inline constexpr std::string_view kGoogleRevokeUrlFlag = "--google-revoke-url";

// True when any argument, the program path included, is exactly `flag`.
bool has_flag(const std::vector<std::string>& argv, std::string_view flag);
// The argument that follows `flag`, when there is one.
std::optional<std::string> flag_value(const std::vector<std::string>& argv, std::string_view flag);

// The command line a restart runs: this launch's own, without
// --launched-at-login. A restart is asked for by the user (an update's
// "Restart"), so the new process shows its window whatever the login start said.
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv);

}  // namespace zentik::app
