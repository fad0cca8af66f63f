// Figures of a task row: the time logged on the issue and its estimate pill.
import { formatDuration } from "../../lib/format";

// Jira's own figure, the local unsynced seconds, the seconds pushed since the
// last reload (Jira's figure does not have them yet) and the running stretch.
export function loggedSeconds(
  timeSpentSeconds: number | null | undefined,
  pendingSeconds: number | undefined,
  optimisticPushed: number | undefined,
  runningSeconds: number,
): number {
  return (timeSpentSeconds ?? 0) + (pendingSeconds ?? 0) + (optimisticPushed ?? 0) + runningSeconds;
}

export function formatHoursMinutes(seconds: number): string {
  return seconds > 0 ? formatDuration(seconds) : "0h";
}

export interface EstimatePill {
  percent: number;
  width: number;
  tone: "under" | "warn" | "over";
  tooltip: string;
}

export function estimatePill(logged: number, estimate: number | null | undefined): EstimatePill | null {
  if (!estimate || estimate <= 0 || logged <= 0) return null;
  const ratio = logged / estimate;
  const percent = Math.round(ratio * 100);
  return {
    percent,
    width: Math.min(percent, 100),
    tone: ratio <= 1 ? "under" : ratio <= 1.2 ? "warn" : "over",
    tooltip: `${formatHoursMinutes(logged)} of ${formatHoursMinutes(estimate)} estimate · ${percent}%`,
  };
}
