// Global shortcuts, registered and kept by the core.
import { command, command0 } from "./define";

// Whether each action's shortcut is registered right now.
export interface HotkeyStatus {
  toggle_window: boolean;
  toggle_timer: boolean;
}

export const globalShortcutsStatus = command0<HotkeyStatus | null>("global_shortcuts_status");
// Without an accelerator the action's shortcut is removed.
export const setGlobalShortcut = command<{ action: string; accelerator?: string }, null>("set_global_shortcut");
export const suspendGlobalShortcuts = command0<null>("suspend_global_shortcuts");
export const resumeGlobalShortcuts = command0<null>("resume_global_shortcuts");
// False where global shortcuts can't be registered (a Wayland session).
export const globalShortcutsSupported = command0<boolean>("global_shortcuts_supported");
