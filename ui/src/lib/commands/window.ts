// The window commands of the shell.
import { command, command0 } from "./define";

export const setDockVisible = command<{ visible: boolean }, null>("set_dock_visible");
// Each answers whether the window existed and was brought forward.
export const focusSettings = command0<boolean>("focus_settings");
export const focusCalendar = command0<boolean>("focus_calendar");
export const focusTeamStats = command0<boolean>("focus_team_stats");
export const showMainWindow = command0<null>("show_main_window");
export const hideMainWindow = command0<null>("hide_main_window");
export const setIdleHold = command<{ hold: boolean }, null>("set_idle_hold");
export const getAlwaysOnTop = command0<boolean>("get_always_on_top");
// Answers the new state.
export const toggleAlwaysOnTop = command0<boolean>("toggle_always_on_top");
// Asks where to save and writes the text there; false when the user cancelled.
export const saveTextFile = command<
  { content: string; defaultName: string; filterName: string; filterExt: string },
  boolean
>("save_text_file");
