// The geometry and arithmetic of the calendar window: the blocks both layouts
// draw, the days of a range, the hour axis, lanes of overlapping blocks, the
// timesheet's cells and totals, and the report text.
import type { CalendarEventView } from "../../lib/commands/calendarEvents";
import type { ExternalWorklog } from "../../lib/commands/calendarWindow";
import type { Worklog } from "../../lib/commands/worklogs";
import { addDays, middayOf, monthOf, toIsoDate } from "../../lib/dates";
import { toLocalRfc3339 } from "../../lib/format";
import { issueHue } from "../../lib/hue";

export interface CalendarBlock {
  uid: string;
  issue_key: string;
  issue_summary: string | null;
  started_at: string;
  duration_seconds: number;
  description: string;
  external: boolean;
  parent_key: string | null;
  parent_summary: string | null;
  issue_status: string | null;
  localWorklog?: Worklog;
  externalWorklog?: ExternalWorklog;
  ghost?: boolean;
  calendarEvent?: CalendarEventView;
}

export { issueHue };

const pad2 = (n: number) => String(n).padStart(2, "0");

// The month before or after the month of `day`, first to last day.
export function stepMonth(day: string, dir: -1 | 1): { from: string; to: string } {
  const d = middayOf(day);
  return monthOf(toIsoDate(new Date(d.getFullYear(), d.getMonth() + dir, 1, 12)));
}

// The window draws at most this many days of a range, and reads, imports,
// pushes and reports no more than it draws: a mistyped year must not ask for
// centuries of days.
export const MAX_RANGE_DAYS = 400;

// The last day the window draws of the range from..to.
export function lastDrawnDay(from: string, to: string): string {
  if (!from || !to || from > to) return to;
  const cap = addDays(from, MAX_RANGE_DAYS - 1);
  return to > cap ? cap : to;
}

export function daysOf(from: string, to: string): string[] {
  const out: string[] = [];
  if (!from || !to || from > to) return out;
  const last = lastDrawnDay(from, to);
  for (let d = from; d <= last; d = addDays(d, 1)) out.push(d);
  return out;
}

export function localDayOf(startedAt: string): string | null {
  const t = Date.parse(startedAt);
  return Number.isNaN(t) ? null : toIsoDate(new Date(t));
}

export function fromLocal(w: Worklog): CalendarBlock {
  return {
    uid: `local-${w.id}`,
    issue_key: w.issue_key,
    issue_summary: w.issue_summary,
    started_at: w.started_at,
    duration_seconds: w.duration_seconds,
    description: w.description,
    external: false,
    parent_key: w.issue_parent_key,
    parent_summary: w.issue_parent_summary,
    issue_status: w.issue_status,
    localWorklog: w,
  };
}

export function fromExternal(w: ExternalWorklog): CalendarBlock {
  return {
    uid: `ext-${w.id}`,
    issue_key: w.issue_key,
    issue_summary: w.issue_summary,
    started_at: w.started_at,
    duration_seconds: w.duration_seconds,
    description: w.description,
    external: true,
    parent_key: w.issue_parent_key ?? null,
    parent_summary: w.issue_parent_summary ?? null,
    issue_status: null,
    externalWorklog: w,
  };
}

export function meetingBlock(e: CalendarEventView, issueKey: string | null): CalendarBlock {
  const secs = Math.max(0, Math.round((Date.parse(e.ends_at) - Date.parse(e.starts_at)) / 1000) || 0);
  return {
    uid: `cal-${e.id}`,
    issue_key: issueKey ?? "",
    issue_summary: e.title,
    started_at: e.starts_at,
    duration_seconds: secs,
    description: "",
    external: false,
    parent_key: null,
    parent_summary: null,
    issue_status: null,
    ghost: true,
    calendarEvent: e,
  };
}

// A suggestion of the recent-work panel drawn as a dashed ghost ("ghost-" uid).
export function suggestionGhost(s: {
  uid: string;
  issue_key: string;
  issue_summary: string | null;
  started_at: string;
  duration_seconds: number;
}): CalendarBlock {
  return {
    uid: `ghost-${s.uid}`,
    issue_key: s.issue_key,
    issue_summary: s.issue_summary,
    started_at: s.started_at,
    duration_seconds: s.duration_seconds,
    description: "",
    external: false,
    parent_key: null,
    parent_summary: null,
    issue_status: null,
    ghost: true,
  };
}

// Minutes since local midnight of the block's own local day.
export function startMinutes(startedAt: string): number {
  const d = new Date(Date.parse(startedAt));
  return d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60;
}

export interface Axis {
  start: number;
  end: number;
  span: number;
}

// 9 to 19, widened to whole hours to hold every block; a block past midnight ends at 24.
export function hourAxis(blocks: readonly { started_at: string; duration_seconds: number }[]): Axis {
  let start = 9;
  let end = 19;
  for (const b of blocks) {
    const t = Date.parse(b.started_at);
    if (Number.isNaN(t)) continue;
    const s = startMinutes(b.started_at);
    const e = s + b.duration_seconds / 60;
    start = Math.min(start, Math.floor(s / 60));
    end = Math.max(end, e >= 24 * 60 ? 24 : Math.ceil(e / 60));
  }
  end = Math.min(end, 24);
  return { start, end, span: end - start };
}

// First lane whose last block ended at or before this start (whole minutes).
export function assignLanes(blocks: readonly CalendarBlock[]): { lanes: Map<string, number>; count: number } {
  const sorted = [...blocks].sort((a, b) => Date.parse(a.started_at) - Date.parse(b.started_at));
  const ends: number[] = [];
  const lanes = new Map<string, number>();
  for (const b of sorted) {
    const s = Math.floor(Date.parse(b.started_at) / 60000);
    const e = Math.floor((Date.parse(b.started_at) + b.duration_seconds * 1000) / 60000);
    let lane = ends.findIndex((end) => end <= s);
    if (lane === -1) {
      lane = ends.length;
      ends.push(e);
    } else ends[lane] = e;
    lanes.set(b.uid, lane);
  }
  return { lanes, count: Math.max(1, ends.length) };
}

// Left and width as fractions of the track; the width is cut at midnight and at least 0.5 %.
export function blockGeometry(
  b: { started_at: string; duration_seconds: number },
  axis: Axis,
): { left: number; width: number } {
  const s = startMinutes(b.started_at);
  const e = Math.min(24 * 60, s + b.duration_seconds / 60);
  const total = axis.span * 60;
  return { left: (s - axis.start * 60) / total, width: Math.max(0.005, (e - s) / total) };
}

export function trackHeight(lanes: number): number {
  return 12 + 28 * lanes + 4 * (lanes - 1);
}

// Where a lane's blocks sit in a track `height` px high: 28 px blocks 4 px
// apart under a 6 px margin while the track has its least height; when the
// rows grow to share the window's height, the lanes share the extra room.
export function laneBox(height: number, lane: number, lanes: number): { top: number; height: number } {
  const n = Math.max(1, lanes);
  const h = Math.max(28, Math.floor((height - 12 - 4 * (n - 1)) / n));
  return { top: 6 + lane * (h + 4), height: h };
}

// How many lines of text a block that high holds: 14 px lines inside 6 px
// of padding above and below, at least one.
export function blockLines(height: number): number {
  return Math.max(1, Math.floor((height - 12) / 14));
}

// A block's whole text, as its label reads when nothing is cut: the meeting
// title and its task's key, or the key and the issue's summary.
export function blockText(b: CalendarBlock, summary: string | null): string {
  const parts = b.calendarEvent ? [b.calendarEvent.title, b.issue_key] : [b.issue_key, summary];
  return parts.filter((p) => !!p).join(" ");
}

// The time a click on the empty track asks for: whole quarter hours.
export function clickTime(fraction: number, axis: Axis): string {
  const minutes = Math.max(0, fraction) * axis.span * 60;
  const hour = axis.start + Math.floor(minutes / 60);
  const minute = Math.floor((minutes % 60) / 15) * 15;
  return `${pad2(Math.min(23, hour))}:${pad2(minute)}`;
}

export function localRfc3339(ms: number): string {
  return toLocalRfc3339(new Date(ms));
}

// A start moved to another day and shifted by whole minutes, in local time.
export function movedStart(origin: string, day: string, shiftMinutes: number): string {
  const o = new Date(Date.parse(origin));
  const [y, m, d] = day.split("-").map(Number);
  const t = new Date(y, m - 1, d, o.getHours(), o.getMinutes() + shiftMinutes, o.getSeconds());
  return localRfc3339(t.getTime());
}

export function resizedLength(origin: number, shiftMinutes: number): number {
  return Math.max(60, origin + shiftMinutes * 60);
}

// ---------------------------------------------------------------- timesheet

// Nothing for zero; minutes under an hour, whole hours, or hours and minutes.
export function hoursText(seconds: number): string {
  if (seconds <= 0) return "";
  const minutes = Math.round(seconds / 60);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h === 0) return `${m}m`;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

export interface SheetGroup {
  parentKey: string | null;
  parentSummary: string | null;
  issues: string[];
  total: number;
}

export interface Sheet {
  issues: string[];
  cells: Map<string, CalendarBlock[]>;
  cellSeconds: (issue: string, day: string) => number;
  rowTotal: Map<string, number>;
  columnTotal: Map<string, number>;
  grandTotal: number;
  groups: SheetGroup[];
  status: Map<string, string>;
}

export const cellKey = (issue: string, day: string) => `${issue}\u0000${day}`;

export function buildSheet(blocks: readonly CalendarBlock[], days: readonly string[]): Sheet {
  const inRange = new Set(days);
  const issues = [...new Set(blocks.map((b) => b.issue_key))].sort();
  const cells = new Map<string, CalendarBlock[]>();
  const parent = new Map<string, { key: string | null; summary: string | null }>();
  const status = new Map<string, string>();
  for (const b of blocks) {
    if (!parent.has(b.issue_key)) parent.set(b.issue_key, { key: b.parent_key, summary: b.parent_summary });
    if (!status.has(b.issue_key) && b.issue_status) status.set(b.issue_key, b.issue_status);
    const day = localDayOf(b.started_at);
    if (!day || !inRange.has(day)) continue;
    const k = cellKey(b.issue_key, day);
    const list = cells.get(k);
    if (list) list.push(b);
    else cells.set(k, [b]);
  }
  const cellSeconds = (issue: string, day: string) =>
    (cells.get(cellKey(issue, day)) ?? []).reduce((s, b) => s + b.duration_seconds, 0);
  const rowTotal = new Map<string, number>();
  const columnTotal = new Map<string, number>(days.map((d) => [d, 0]));
  for (const issue of issues) {
    let row = 0;
    for (const day of days) {
      const v = cellSeconds(issue, day);
      row += v;
      columnTotal.set(day, (columnTotal.get(day) ?? 0) + v);
    }
    rowTotal.set(issue, row);
  }
  const grandTotal = [...rowTotal.values()].reduce((a, b) => a + b, 0);
  const byParent = new Map<string | null, SheetGroup>();
  for (const issue of issues) {
    const p = parent.get(issue) ?? { key: null, summary: null };
    let g = byParent.get(p.key);
    if (!g) {
      g = { parentKey: p.key, parentSummary: p.summary, issues: [], total: 0 };
      byParent.set(p.key, g);
    }
    g.issues.push(issue);
    g.total += rowTotal.get(issue) ?? 0;
  }
  const collator = new Intl.Collator();
  const groups = [...byParent.values()].sort((a, b) => {
    if (a.parentKey === null) return b.parentKey === null ? 0 : 1;
    if (b.parentKey === null) return -1;
    return collator.compare(a.parentKey, b.parentKey);
  });
  return { issues, cells, cellSeconds, rowTotal, columnTotal, grandTotal, groups, status };
}

// ---------------------------------------------------------------- report

export function reportText(blocks: readonly CalendarBlock[]): string {
  const groups = new Map<string, { summary: string | null; lines: string[] }>();
  for (const b of blocks) {
    let g = groups.get(b.issue_key);
    if (!g) {
      g = { summary: b.issue_summary, lines: [] };
      groups.set(b.issue_key, g);
    }
    if (b.description.trim() !== "") g.lines.push(`  - ${b.description}`);
  }
  return [...groups.entries()]
    .map(([key, g]) => [g.summary ? `${key} - ${g.summary}` : key, ...g.lines].join("\n"))
    .join("\n\n");
}

export function importSummaryText(r: {
  imported: number;
  updated: number;
  deleted: number;
  warnings: string[];
}): string {
  let s =
    r.imported + r.updated + r.deleted > 0
      ? `Imported: ${r.imported}, Updated: ${r.updated}, Deleted: ${r.deleted}`
      : "Already up to date";
  if (r.warnings.length > 0) s += ` (${r.warnings.length} warning${r.warnings.length === 1 ? "" : "s"})`;
  return s;
}

// The Jira search for a typed key prefix: the whole text must look like a key,
// so nothing else can reach the query.
export function keySearchJql(typed: string): string | null {
  const t = typed.trim().toUpperCase();
  const m = /^([A-Z]{2,})-(\d*)$/.exec(t);
  if (!m) return null;
  if (m[2] !== "") return `key = "${t}"`;
  return `key >= "${t}0" AND key <= "${t}9999" ORDER BY key ASC`;
}
