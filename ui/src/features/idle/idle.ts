// Figures of the idle prompt.
import type { TimerState } from "../../lib/commands/timer";

// H:MM:SS with hours, else M:SS.
export function awayShort(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${r}` : `${m}:${r}`;
}

// The timer's total, the away time and what remains as work, in seconds.
export function idleFigures(timer: TimerState | null, awayMs: number, now: number) {
  let totalMs = (timer?.prior_segments_secs ?? 0) * 1000;
  if (timer && !timer.is_paused && timer.started_at) {
    const started = Date.parse(timer.started_at);
    if (!Number.isNaN(started)) totalMs += Math.max(0, now - started);
  }
  return {
    totalSec: Math.floor(totalMs / 1000),
    awaySec: Math.floor(awayMs / 1000),
    workedSec: Math.max(0, Math.floor((totalMs - awayMs) / 1000)),
  };
}
