// The Work Logs tab's derived values: the list order, the day's totals, the
// timeline rail's geometry and the tooltip's place.
import type { Worklog } from "../../lib/commands/worklogs";
import { toIsoDate } from "../../lib/dates";
import type { Box, PlaceOptions } from "../../lib/placement";

const pad2 = (n: number) => String(n).padStart(2, "0");

// Unsynced first (pending and error), then synced; each group newest start first.
export function sortWorklogs(items: readonly Worklog[]): Worklog[] {
  const rank = (w: Worklog) => (w.sync_status === "synced" ? 1 : 0);
  return [...items].sort((a, b) => {
    const r = rank(a) - rank(b);
    if (r) return r;
    return a.started_at < b.started_at ? 1 : a.started_at > b.started_at ? -1 : 0;
  });
}

export function pendingCount(items: readonly Worklog[]): number {
  return items.filter((w) => w.sync_status === "pending").length;
}

// Rows whose last push failed: not "pending", but still waiting for the user.
export function failedCount(items: readonly Worklog[]): number {
  return items.filter((w) => w.sync_status === "error").length;
}

// The day's worklogs plus the timer's running segment (its closed segments
// are worklogs already).
export function trackedSeconds(items: readonly Worklog[], live: boolean, unsavedSeconds: number): number {
  return items.reduce((s, w) => s + w.duration_seconds, 0) + (live ? Math.max(0, unsavedSeconds) : 0);
}

export function hhmm(ms: number): string {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export interface RailEntry {
  key: string;
  summary: string | null;
  hueKey: string;
  startMs: number;
  endMs: number;
  live: boolean;
}

export interface RailBar extends RailEntry {
  leftPct: number;
  widthPct: number;
}

export interface Rail {
  startHour: number;
  endHour: number;
  hours: number[];
  bars: RailBar[];
}

const MIN_BAR_PCT = 0.4;

function dayStartMs(day: string): number {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, m - 1, d).getTime();
}

const STARTED_AT = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?([Zz]|[+-]\d{2}:?\d{2})$/;

// A start on the wall clock of the day it is filed under, as the list and the
// day totals file it: a start written with a zero offset is read in the local
// zone; any other keeps the date and time it reads as written, wherever the
// machine is now (a stretch begun in Berlin stays on its Berlin day and hour
// after a trip to New York). Answered as the local milliseconds of that wall
// clock, so that `new Date(ms)` reads the same date and time back; NaN for a
// start that does not parse.
export function filedStartMs(startedAt: string): number {
  const m = STARTED_AT.exec(startedAt);
  if (!m) return NaN;
  const instant = Date.parse(startedAt);
  if (Number.isNaN(instant)) return NaN;
  if (/^([Zz]|[+-]00:?00)$/.test(m[8])) return instant;
  const ms = m[7] ? Number(`0.${m[7]}`) * 1000 : 0;
  return new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0, Math.floor(ms)).getTime();
}

// Entries of worklogs filed under `day`, as the rail takes them.
export function railEntries(items: readonly Worklog[], day: string): RailEntry[] {
  const out: RailEntry[] = [];
  for (const w of items) {
    const start = filedStartMs(w.started_at);
    if (Number.isNaN(start) || toIsoDate(new Date(start)) !== day) continue;
    out.push({
      key: w.issue_key,
      summary: w.issue_summary,
      hueKey: w.issue_parent_key || w.issue_key,
      startMs: start,
      endMs: start + Math.max(0, w.duration_seconds) * 1000,
      live: false,
    });
  }
  return out;
}

// The rail spans 9:00 to 19:00, widened to the whole hours the entries need
// (an entry ending on a later day ends at 24:00), never past 24:00.
export function railGeometry(entries: readonly RailEntry[], day: string): Rail {
  const base = dayStartMs(day);
  const nextDay = new Date(base);
  nextDay.setDate(nextDay.getDate() + 1);
  const dayEnd = nextDay.getTime();
  // Minutes from midnight by the wall clock (a clock change doesn't move a bar).
  const minuteOf = (ms: number) => {
    if (ms >= dayEnd) return 24 * 60;
    const d = new Date(ms);
    return d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60;
  };
  let startHour = 9;
  let endHour = 19;
  const spans = entries.map((e) => {
    const s = Math.max(0, minuteOf(e.startMs));
    const f = Math.max(s, minuteOf(e.endMs));
    startHour = Math.min(startHour, Math.floor(s / 60));
    endHour = Math.max(endHour, Math.ceil(f / 60));
    return [s, f] as const;
  });
  endHour = Math.min(24, endHour);
  const spanMin = (endHour - startHour) * 60;
  const bars = entries.map((e, i) => {
    const [s, f] = spans[i];
    const left = ((s - startHour * 60) / spanMin) * 100;
    const width = Math.max(MIN_BAR_PCT, ((Math.min(f, endHour * 60) - s) / spanMin) * 100);
    return { ...e, leftPct: left, widthPct: Math.min(width, Math.max(MIN_BAR_PCT, 100 - left)) };
  });
  const hours: number[] = [];
  for (let h = startHour; h <= endHour; h++) hours.push(h);
  return { startHour, endHour, hours, bars };
}

// Which hour labels of the rail show on a scale `width` px wide, so that no
// two touch: the first label starts at the left end, the last ends at the
// right end, the others are centred on their hour. Every label shows when
// there is room; otherwise every second, third … label, always keeping the
// first and the last (where the last falls between two steps, the labels just
// before it give way to it). An unmeasured scale (width 0) shows them all.
export function railLabelsShown(hours: readonly number[], width: number, charPx: number, gap = 6): boolean[] {
  const n = hours.length;
  if (n <= 1 || width <= 0) return hours.map(() => true);
  const extent = (i: number): [number, number] => {
    const x = (i / (n - 1)) * width;
    const w = `${hours[i]}:00`.length * charPx;
    return i === 0 ? [x, x + w] : i === n - 1 ? [x - w, x] : [x - w / 2, x + w / 2];
  };
  const clear = (a: number, b: number) => extent(a)[1] + gap <= extent(b)[0];
  for (let step = 1; step < n; step++) {
    const shown: number[] = [];
    for (let i = 0; i < n - 1; i += step) shown.push(i);
    if ((n - 1) % step !== 0) while (shown.length > 1 && !clear(shown[shown.length - 1], n - 1)) shown.pop();
    shown.push(n - 1);
    if (shown.every((i, k) => k === 0 || clear(shown[k - 1], i))) {
      const set = new Set(shown);
      return hours.map((_, i) => set.has(i));
    }
  }
  // Not even the two ends fit: the start of the day alone.
  return hours.map((_, i) => i === 0);
}

export const TOOLTIP_WIDTH = 240;

// The tooltip of the rail and the breakdown stands centred under the pointer
// with its top 18 px below it, or ends 14 px above it when there is no room
// below, 8 px inside the window. The pointer counts as a box from 10 px above
// to 14 px below its hot spot.
export const POINTER_TIP: PlaceOptions = { side: "below", align: "center", gap: 4, margin: 8 };
export function pointerTipAnchor(x: number, y: number): Box {
  return { left: x, right: x, top: y - 10, bottom: y + 14 };
}

// "Mon · Jan 5, 2026" in the user's locale.
export function dayHeading(day: string, locale?: string): string {
  const d = new Date(`${day}T12:00:00`);
  if (Number.isNaN(d.getTime())) return day;
  const weekday = new Intl.DateTimeFormat(locale, { weekday: "short" }).format(d);
  const month = new Intl.DateTimeFormat(locale, { month: "short" }).format(d);
  return `${weekday} · ${month} ${d.getDate()}, ${d.getFullYear()}`;
}
