// Start at login: the core's desktop entry is the truth.
import { command, command0 } from "./define";

export const autostartIsEnabled = command0<boolean>("autostart_is_enabled");
export const autostartSetEnabled = command<{ enabled: boolean }, null>("autostart_set_enabled");
