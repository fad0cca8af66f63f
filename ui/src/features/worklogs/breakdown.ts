// Summaries drawn from worklogs: the per-issue breakdown, the issue colour,
// the CSV report and the capacity bar's figures.
import { addDays } from "../../lib/dates";
import { formatClock, formatLocalDateTime } from "../../lib/format";

export interface BreakdownEntry {
  issueKey: string;
  summary: string | null;
  hueKey: string;
  seconds: number;
  live?: boolean;
}

export interface BreakdownRow {
  key: string;
  summary: string | null;
  hueKey: string;
  seconds: number;
  entries: number;
  pct: number;
  live: boolean;
}

export type BreakdownSortMode = "duration" | "entries";

export function aggregateBreakdown(
  entries: readonly BreakdownEntry[],
  sort: BreakdownSortMode,
  limit?: number,
): BreakdownRow[] {
  const groups = new Map<string, BreakdownRow>();
  for (const e of entries) {
    const g = groups.get(e.issueKey);
    if (!g) {
      groups.set(e.issueKey, {
        key: e.issueKey,
        summary: e.summary ? e.summary : null,
        hueKey: e.hueKey,
        seconds: e.seconds,
        entries: 1,
        pct: 0,
        live: !!e.live,
      });
      continue;
    }
    g.seconds += e.seconds;
    g.entries += 1;
    if (!g.summary && e.summary) g.summary = e.summary;
    if (e.live) g.live = true;
  }
  const rows = [...groups.values()];
  rows.sort((a, b) => {
    const primary =
      sort === "entries"
        ? b.entries - a.entries || b.seconds - a.seconds
        : b.seconds - a.seconds || b.entries - a.entries;
    return primary || a.key.localeCompare(b.key);
  });
  const total = rows.reduce((s, r) => s + r.seconds, 0) || 1;
  for (const r of rows) r.pct = Math.round((r.seconds / total) * 100);
  if (limit === undefined) return rows;
  const l = Math.max(0, limit);
  const liveAt = rows.findIndex((r) => r.live);
  // The issue being tracked is never cut off by the limit.
  if (l > 0 && liveAt >= l) return [...rows.slice(0, l - 1), rows[liveAt]];
  return rows.slice(0, l);
}

// The first day of a period of `days` days ending on `day` (both included).
export function periodStartDate(day: string, days: number): string {
  return addDays(day, -Math.max(0, Math.floor(days) - 1));
}

// The issue colour is the one every view uses.
export { issueHue as hueForKey } from "../../lib/hue";

export const hueColor = (hue: number) => `hsl(${hue} 62% 52%)`;

// Whether the breakdown's gear sits at the top row, kept out of the way of the
// scrollbar thumb without flapping between the two places.
export function gearAtTop(
  list: { scrollTop: number; scrollHeight: number; clientHeight: number },
  rowHeight: number,
  atTop: boolean,
): boolean {
  const box = list.clientHeight;
  const content = list.scrollHeight;
  if (box <= 0 || content <= box + 1) return true;
  const thumbLength = (box * box) / content;
  const thumbTop = (list.scrollTop / content) * box;
  const thumbBottom = thumbTop + thumbLength;
  const bottomOverlap = Math.max(0, thumbBottom - (box - rowHeight));
  const topOverlap = Math.max(0, rowHeight - thumbTop);
  if (atTop) return !(topOverlap > 0 && bottomOverlap < topOverlap);
  return bottomOverlap > 0 && topOverlap < bottomOverlap;
}

// ---- CSV ----

export type CsvColumn =
  "author" | "issue_key" | "issue_summary" | "started_at" | "duration_seconds" | "description" | "link";

export const CSV_COLUMNS: readonly { id: CsvColumn; label: string }[] = [
  { id: "author", label: "Author" },
  { id: "issue_key", label: "Issue Key" },
  { id: "issue_summary", label: "Title" },
  { id: "started_at", label: "Start Time" },
  { id: "duration_seconds", label: "Time Spent" },
  { id: "description", label: "Description" },
  { id: "link", label: "Link" },
];

export type CsvColumnSet = Record<CsvColumn, boolean>;

export function defaultCsvColumns(): CsvColumnSet {
  return {
    author: false,
    issue_key: true,
    issue_summary: true,
    started_at: true,
    duration_seconds: true,
    description: true,
    link: true,
  };
}

export interface CsvRow {
  issue_key: string;
  issue_summary: string | null;
  started_at: string;
  duration_seconds: number;
  description: string;
  author_name?: string | null;
}

const FORMULA_START = /^[=+\-@\t\r]/;

// One field, safe for spreadsheets: a leading formula character is disarmed
// with an apostrophe, and a field with a separator, quote or line break is quoted.
export function csvCell(text: string): string {
  let out = FORMULA_START.test(text) ? `'${text}` : text;
  if (/[",\n\r]/.test(out)) out = `"${out.replace(/"/g, '""')}"`;
  return out;
}

// The start of a worklog in a report: local "YYYY-MM-DD HH:MM".
export const csvDateTime = formatLocalDateTime;

export function buildWorklogCsv(rows: readonly CsvRow[], columns: CsvColumnSet, browseBase: string): string {
  const kept = CSV_COLUMNS.filter((c) => columns[c.id]);
  if (kept.length === 0) return "";
  const base = browseBase.replace(/\/+$/, "");
  const field = (row: CsvRow, id: CsvColumn): string => {
    switch (id) {
      case "author":
        return row.author_name ?? "";
      case "issue_key":
        return row.issue_key;
      case "issue_summary":
        return row.issue_summary ?? "";
      case "started_at":
        return csvDateTime(row.started_at);
      case "duration_seconds":
        return formatClock(row.duration_seconds, false);
      case "description":
        return row.description;
      case "link":
        // Without a Jira address there is no link to give.
        return base ? `${base}/browse/${row.issue_key}` : "";
    }
  };
  const lines = [kept.map((c) => csvCell(c.label)).join(",")];
  for (const row of rows) lines.push(kept.map((c) => csvCell(field(row, c.id))).join(","));
  return lines.join("\n");
}

// ---- Report text ----

export interface ReportItem {
  issue_key: string;
  issue_summary: string | null;
  description: string;
}

// Issues in order of first appearance, each with its non-empty notes.
export function buildPlainReport(items: readonly ReportItem[]): string {
  const groups = new Map<string, { summary: string | null; notes: string[] }>();
  for (const it of items) {
    let g = groups.get(it.issue_key);
    if (!g) {
      g = { summary: null, notes: [] };
      groups.set(it.issue_key, g);
    }
    if (!g.summary && it.issue_summary) g.summary = it.issue_summary;
    if (it.description.trim()) g.notes.push(it.description);
  }
  return [...groups.entries()]
    .map(([key, g]) => [g.summary ? `${key} - ${g.summary}` : key, ...g.notes.map((n) => `  - ${n}`)].join("\n"))
    .join("\n\n");
}

// ---- Capacity bar ----

// Rounded to the nearest minute: "2h 5m", "2h", "45m"; empty for 0 or less.
export function formatCapacity(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  if (minutes <= 0) return "";
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h === 0) return `${m}m`;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

export function capacityGeometry(loggedSec: number, pendingSec: number, targetSec: number) {
  const scale = Math.max(targetSec, loggedSec + pendingSec, 1);
  const targetPct = (targetSec / scale) * 100;
  return {
    loggedPct: (loggedSec / scale) * 100,
    pendingPct: (pendingSec / scale) * 100,
    targetPct,
    showTarget: targetPct < 99.5,
  };
}
