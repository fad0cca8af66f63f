// The rules of the Tracking settings tab's inputs.
import { roundDailyTarget } from "../../lib/settings/parse";

// The list with the typed status appended, or null when nothing changes
// (empty input, or the list already holds it in any case).
export function withStatus(list: readonly string[], typed: string): string[] | null {
  const name = typed.trim();
  if (!name) return null;
  if (list.some((s) => s.toLowerCase() === name.toLowerCase())) return null;
  return [...list, name];
}

// The list with the item at `index` swapped with its neighbour; null past either end.
export function movedStatus(list: readonly string[], index: number, delta: -1 | 1): string[] | null {
  const to = index + delta;
  if (index < 0 || index >= list.length || to < 0 || to >= list.length) return null;
  const out = [...list];
  [out[index], out[to]] = [out[to], out[index]];
  return out;
}

// The daily target to store for a typed text, or null to restore the stored one.
export function dailyTargetFromText(text: string): number | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const n = Number(trimmed);
  if (!Number.isFinite(n) || n <= 0) return null;
  return roundDailyTarget(n);
}

export const minutesLabel = (n: number) => (n === 60 ? "1h" : `${n}m`);
export const hoursLabel = (n: number) => `${n}h`;
export const targetText = (h: number) => String(h);
