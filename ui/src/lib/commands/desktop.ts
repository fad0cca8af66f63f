// Desktop integration: the tray's icon and label, desktop notifications and
// the global shortcuts.
import { command, command0 } from "./define";

// What the tray label is composed from; null titleParams clears the label.
export interface TrayTitleParams {
  issueKey: string;
  startedAtMs?: number | null;
  priorSegmentsSecs: number;
  showIssueKey: boolean;
  showTime: boolean;
  showSeconds: boolean;
}

// True means nothing to warn about: no shortcut saved, or the saved one works.
export interface HotkeyStatus {
  toggle_window: boolean;
  toggle_timer: boolean;
}

export type ShortcutAction = "toggle_window" | "toggle_timer";

// Whether the core applied a tray update, and the last number it applied: an
// update numbered at or below that one is not applied.
export interface TrayUpdateAnswer {
  applied: boolean;
  seq: number;
}

export const timerUpdateTrayState = command<
  { iconName: string; titleParams: TrayTitleParams | null; seq: number },
  TrayUpdateAnswer
>("timer_update_tray_state");
export const sendNotification = command<{ title: string; body: string }, null>("send_notification");
export const globalShortcutsSupported = command0<boolean>("global_shortcuts_supported");
export const globalShortcutsStatus = command0<HotkeyStatus>("global_shortcuts_status");
// No accelerator (or a blank one) clears the action's shortcut.
export const setGlobalShortcut = command<{ action: ShortcutAction | string; accelerator?: string }, null>(
  "set_global_shortcut",
);
export const suspendGlobalShortcuts = command0<null>("suspend_global_shortcuts");
export const resumeGlobalShortcuts = command0<null>("resume_global_shortcuts");
