// Timer commands. The tray state that follows the timer is sent through desktop.ts.
import { command, command0 } from "./define";

export interface TimerState {
  issue_key: string;
  started_at: string | null;
  is_paused: boolean;
  description: string;
  prior_segments_secs: number;
}

export interface StoppedWorklog {
  id: number;
  issue_key: string;
  duration_seconds: number;
}

export type TrayIconName = "working" | "paused" | "idle";

export const timerGetState = command0<TimerState | null>("timer_get_state");
export const timerStart = command<{ issueKey: string }, TimerState>("timer_start");
export const timerPause = command0<TimerState>("timer_pause");
export const timerResume = command0<TimerState>("timer_resume");
export const timerStop = command0<StoppedWorklog | null>("timer_stop");
export const timerStopAt = command<{ end: string }, StoppedWorklog | null>("timer_stop_at");
export const timerSplitIdle = command<{ end: string }, TimerState>("timer_split_idle");
// The note of the timer named by its issue key and its running segment's
// start (null while paused); the core refuses it for any other timer.
export const timerUpdateDescription = command<
  { description: string; issueKey: string; startedAt: string | null },
  null
>("timer_update_description");
// Seconds since the user's last input, or null where the platform can't tell.
export const getIdleSeconds = command0<number | null>("get_idle_seconds");
