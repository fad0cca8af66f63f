#pragma once
// The names of the events the core and the shell send to the windows; the
// interface listens for them by these names. One constant per event.
namespace zentik::commands {

// A calendar pass ended (on demand, in the background, or offered by a read of the meetings).
inline constexpr const char* kCalendarSynced = "calendar-synced";
// The global shortcut that starts or stops the timer was pressed (to the main window only).
inline constexpr const char* kHotkeyToggleTimer = "hotkey-toggle-timer";

}  // namespace zentik::commands
