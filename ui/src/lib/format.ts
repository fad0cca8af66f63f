// Formatting of durations, dates and times for every view. Locale-dependent
// formats use the page's default locale (the user's, as the webview reports it).

import { toIsoDate } from "./dates";

const pad2 = (n: number) => String(n).padStart(2, "0");

// RFC 3339 with whole seconds and the local offset, e.g. 2025-03-30T09:05:00+02:00.
export function toLocalRfc3339(d: Date): string {
  const offset = -d.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return (
    toIsoDate(d) +
    `T${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}` +
    `${sign}${pad2(Math.floor(abs / 60))}:${pad2(abs % 60)}`
  );
}

// Local date and time as "YYYY-MM-DD HH:MM"; an unreadable stamp stays as it is.
export function formatLocalDateTime(stamp: string): string {
  const d = new Date(stamp);
  if (Number.isNaN(d.getTime())) return stamp;
  return `${toIsoDate(d)} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

// "HH:MM:SS" (or "HH:MM"); the hours do not wrap at 24.
export function formatClock(seconds: number, withSeconds = true): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  return withSeconds ? `${pad2(h)}:${pad2(m)}:${pad2(s)}` : `${pad2(h)}:${pad2(m)}`;
}

// Rounded up to whole minutes: "0m", "1m", "1h 0m", "1h 30m".
export function formatDuration(seconds: number): string {
  const minutes = Math.ceil(seconds / 60);
  const h = Math.floor(minutes / 60);
  const r = minutes % 60;
  return h >= 1 ? `${h}h ${r}m` : `${r}m`;
}

// Whole minutes (1 to 1439) as hours and minutes, for a duplicated worklog.
export function splitDuration(seconds: number): { hours: number; minutes: number } {
  const total = Math.min(1439, Math.max(1, Math.floor(seconds / 60)));
  return { hours: Math.floor(total / 60), minutes: total % 60 };
}

function formatOr(text: string, options: Intl.DateTimeFormatOptions): string {
  try {
    return new Intl.DateTimeFormat(undefined, options).format(new Date(text));
  } catch {
    return text;
  }
}

export function formatDate(text: string): string {
  return formatOr(text, { day: "2-digit", month: "2-digit", year: "numeric" });
}

export function formatShortDateTime(text: string): string {
  return formatOr(text, { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
}

const DAY_MS = 86_400_000;

// "Today", "Tomorrow", "Yesterday", a short locale date, or null (no label).
export function formatDueDate(text: string | null | undefined): string | null {
  if (!text) return null;
  const parts = text.split("-");
  if (parts.length !== 3) return null;
  const [y, m, d] = parts.map((p) => Number.parseInt(p, 10));
  if ([y, m, d].some((n) => Number.isNaN(n) || n === 0)) return null;
  const date = new Date(y, m - 1, d);
  if (Number.isNaN(date.getTime())) return null;
  const now = new Date();
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  // Rounded, so that a 23- or 25-hour day across a clock change still counts as one.
  const days = Math.round((date.getTime() - today.getTime()) / DAY_MS);
  if (days === 0) return "Today";
  if (days === 1) return "Tomorrow";
  if (days === -1) return "Yesterday";
  const options: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (date.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return new Intl.DateTimeFormat(undefined, options).format(date);
}

export function isDueSoon(text: string | null | undefined): boolean {
  const label = formatDueDate(text);
  return label === "Today" || label === "Tomorrow";
}
