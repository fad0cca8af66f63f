// The team statistics engine: periods and every figure of the team statistics
// window, derived from the answer of the team worklog query. Pure functions
// over plain values; dates are local "YYYY-MM-DD" texts, which compare
// correctly as text.
import { addDays, toIsoDate } from "../../lib/dates";
import type { ExternalWorklog, TeamIssue, TeamMember } from "../../lib/commands";

export type Preset = "day" | "week" | "month" | "custom";
export type GroupBy = "person" | "issue" | "epic" | "project";
export interface DateRange {
  from: string;
  to: string;
}

export interface PersonStat {
  account_id: string;
  display_name: string;
  total_seconds: number;
  issue_count: number;
  worklog_count: number;
}
export interface IssueStat {
  issue_key: string;
  issue_summary: string | null;
  project_key: string;
  total_seconds: number;
  contributor_count: number;
  worklog_count: number;
}
export interface EpicStat {
  parent_key: string;
  parent_summary: string | null;
  total_seconds: number;
  issue_count: number;
  worklog_count: number;
}
export interface ProjectStat {
  project_key: string;
  total_seconds: number;
  issue_count: number;
  worklog_count: number;
}
export interface MissingTimeRow {
  account_id: string;
  display_name: string;
  actual_seconds: number;
  expected_seconds: number;
  gap_seconds: number;
}
export interface EstimateStat {
  issue_key: string;
  issue_summary: string;
  estimate_seconds: number;
  actual_seconds: number;
  diff_seconds: number;
  diff_percent: number;
}

type Worklog = Pick<
  ExternalWorklog,
  "issue_key" | "issue_summary" | "duration_seconds" | "author_name" | "author_account_id"
>;
type Issue = Pick<TeamIssue, "issue_key" | "summary" | "project_key" | "parent_key" | "parent_summary"> & {
  original_estimate_seconds?: number | null;
};
type Member = Pick<TeamMember, "account_id" | "display_name">;

// ---- Dates and periods ----

const SHORT_DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const LONG_MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const DAY_MS = 86_400_000;

export function toDateKey(d: Date = new Date()): string {
  return toIsoDate(d);
}

// Local midnight of a date text; a missing month counts as January, a missing day as the 1st.
export function parseDateKey(key: string): Date {
  const [y, m, d] = key.split("-").map((p) => Number(p));
  return new Date(y, (m || 1) - 1, d || 1);
}

export function periodRange(preset: Preset, anchor: string): DateRange {
  const d = parseDateKey(anchor);
  switch (preset) {
    case "week": {
      const w = d.getDay();
      const monday = addDays(anchor, w === 0 ? -6 : 1 - w);
      return { from: monday, to: addDays(monday, 6) };
    }
    case "month": {
      const first = new Date(d.getFullYear(), d.getMonth(), 1);
      const last = new Date(d.getFullYear(), d.getMonth() + 1, 0);
      return { from: toDateKey(first), to: toDateKey(last) };
    }
    default:
      return { from: anchor, to: anchor };
  }
}

export function shiftAnchor(preset: Preset, anchor: string, n: number): string {
  switch (preset) {
    case "day":
      return addDays(anchor, n);
    case "week":
      return addDays(anchor, 7 * n);
    case "month": {
      const d = parseDateKey(anchor);
      return toDateKey(new Date(d.getFullYear(), d.getMonth() + n, 1));
    }
    default:
      return anchor;
  }
}

export function customRangeLength(range: DateRange): number {
  const days = Math.round((parseDateKey(range.to).getTime() - parseDateKey(range.from).getTime()) / DAY_MS);
  return Math.max(1, days + 1);
}

export function shiftCustomRange(range: DateRange, n: number): DateRange {
  const shift = n * customRangeLength(range);
  return { from: addDays(range.from, shift), to: addDays(range.to, shift) };
}

export function isCurrentPeriod(preset: Preset, anchor: string, now: Date = new Date()): boolean {
  if (preset === "custom") return false;
  const a = periodRange(preset, anchor);
  const b = periodRange(preset, toDateKey(now));
  return a.from === b.from && a.to === b.to;
}

function dayMonthYear(key: string): string {
  const d = parseDateKey(key);
  return `${d.getDate()} ${SHORT_MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

export function periodLabel(preset: Preset, range: DateRange, anchor: string): string {
  const a = parseDateKey(anchor);
  const f = parseDateKey(range.from);
  const t = parseDateKey(range.to);
  switch (preset) {
    case "day":
      return `${SHORT_DAYS[a.getDay()]}, ${dayMonthYear(anchor)}`;
    case "week":
      return `${f.getDate()} ${SHORT_MONTHS[f.getMonth()]} – ${dayMonthYear(range.to)}`;
    case "month":
      return `${LONG_MONTHS[a.getMonth()]} ${a.getFullYear()}`;
    default: {
      if (range.from === range.to) return dayMonthYear(range.from);
      if (f.getFullYear() === t.getFullYear() && f.getMonth() === t.getMonth())
        return `${f.getDate()}–${t.getDate()} ${SHORT_MONTHS[t.getMonth()]} ${t.getFullYear()}`;
      if (f.getFullYear() === t.getFullYear())
        return `${f.getDate()} ${SHORT_MONTHS[f.getMonth()]} – ${t.getDate()} ${SHORT_MONTHS[t.getMonth()]} ${t.getFullYear()}`;
      return `${dayMonthYear(range.from)} – ${dayMonthYear(range.to)}`;
    }
  }
}

export function projectKeyOf(key: string): string {
  const i = key.indexOf("-");
  return i > 0 ? key.slice(0, i) : key;
}

// ---- Breakdowns ----

// Stable sort by total, largest first (Array.prototype.sort is stable).
function byTotal<T extends { total_seconds: number }>(rows: T[]): T[] {
  return rows.sort((a, b) => b.total_seconds - a.total_seconds);
}

function issueMap(issues: readonly Issue[]): Map<string, Issue> {
  const map = new Map<string, Issue>();
  for (const i of issues) map.set(i.issue_key, i);
  return map;
}

// Each breakdown is one pass over the worklogs: a group's row and the set of
// distinct values it counts sit together, so a worklog costs one lookup.
// `seed` rows come first, in their order, even without worklogs.
function groupDistinct<R extends { total_seconds: number; worklog_count: number }>(
  worklogs: readonly Worklog[],
  keyOf: (w: Worklog) => string,
  distinctOf: (w: Worklog) => string,
  make: (w: Worklog) => R,
  finish: (row: R, distinct: number) => void,
  seed: readonly [string, R][] = [],
): R[] {
  const groups = new Map<string, { row: R; seen: Set<string> }>();
  for (const [key, row] of seed) if (!groups.has(key)) groups.set(key, { row, seen: new Set() });
  for (const w of worklogs) {
    const key = keyOf(w);
    let g = groups.get(key);
    if (!g) {
      g = { row: make(w), seen: new Set() };
      groups.set(key, g);
    }
    g.row.total_seconds += w.duration_seconds;
    g.row.worklog_count += 1;
    g.seen.add(distinctOf(w));
  }
  const rows: R[] = [];
  for (const g of groups.values()) {
    finish(g.row, g.seen.size);
    rows.push(g.row);
  }
  return byTotal(rows);
}

function personRow(account_id: string, display_name: string): PersonStat {
  return { account_id, display_name, total_seconds: 0, issue_count: 0, worklog_count: 0 };
}

export function statsByPerson(worklogs: readonly Worklog[], members: readonly Member[]): PersonStat[] {
  return groupDistinct(
    worklogs,
    (w) => w.author_account_id,
    (w) => w.issue_key,
    (w) => personRow(w.author_account_id, w.author_name || w.author_account_id),
    (row, n) => (row.issue_count = n),
    members.map((m) => [m.account_id, personRow(m.account_id, m.display_name)] as [string, PersonStat]),
  );
}

export function statsByIssue(worklogs: readonly Worklog[], issues: readonly Issue[]): IssueStat[] {
  const byKey = issueMap(issues);
  return groupDistinct(
    worklogs,
    (w) => w.issue_key,
    (w) => w.author_account_id,
    (w) => {
      const issue = byKey.get(w.issue_key);
      return {
        issue_key: w.issue_key,
        issue_summary: issue?.summary ?? w.issue_summary ?? null,
        project_key: issueProjectKey(w.issue_key, issue),
        total_seconds: 0,
        contributor_count: 0,
        worklog_count: 0,
      };
    },
    (row, n) => (row.contributor_count = n),
  );
}

// Groups of issues (epic, project): every issue belongs to exactly one group,
// so the row is remembered per issue key and an issue is counted when first met.
function groupIssues<R extends { total_seconds: number; issue_count: number; worklog_count: number }>(
  worklogs: readonly Worklog[],
  issues: readonly Issue[],
  groupOf: (key: string, issue: Issue | undefined) => string,
  make: (group: string, issue: Issue | undefined) => R,
): R[] {
  const byKey = issueMap(issues);
  const groups = new Map<string, R>();
  const rowOfIssue = new Map<string, R>();
  for (const w of worklogs) {
    let row = rowOfIssue.get(w.issue_key);
    if (!row) {
      const issue = byKey.get(w.issue_key);
      const group = groupOf(w.issue_key, issue);
      row = groups.get(group);
      if (!row) {
        row = make(group, issue);
        groups.set(group, row);
      }
      row.issue_count += 1;
      rowOfIssue.set(w.issue_key, row);
    }
    row.total_seconds += w.duration_seconds;
    row.worklog_count += 1;
  }
  return byTotal([...groups.values()]);
}

export function statsByEpic(worklogs: readonly Worklog[], issues: readonly Issue[]): EpicStat[] {
  return groupIssues(
    worklogs,
    issues,
    (_key, issue) => issue?.parent_key ?? "",
    (group, issue) => ({
      parent_key: group,
      parent_summary: issue?.parent_summary ?? null,
      total_seconds: 0,
      issue_count: 0,
      worklog_count: 0,
    }),
  );
}

export function issueProjectKey(key: string, issue: Issue | undefined): string {
  return issue?.project_key ? issue.project_key : projectKeyOf(key);
}

export function statsByProject(worklogs: readonly Worklog[], issues: readonly Issue[]): ProjectStat[] {
  return groupIssues(worklogs, issues, issueProjectKey, (group) => ({
    project_key: group,
    total_seconds: 0,
    issue_count: 0,
    worklog_count: 0,
  }));
}

// ---- Expected and missing time ----

export function countTrackedDays(from: string, to: string, trackWeekends: boolean): number {
  // Noon, so that a daylight-saving change can neither skip nor repeat a day.
  const d = parseDateKey(from);
  d.setHours(12);
  const end = parseDateKey(to);
  end.setHours(12);
  let n = 0;
  while (d.getTime() <= end.getTime()) {
    const w = d.getDay();
    if (trackWeekends || (w !== 0 && w !== 6)) n++;
    d.setDate(d.getDate() + 1);
  }
  return n;
}

export function expectedSeconds(
  range: DateRange,
  hoursPerDay: number,
  trackWeekends: boolean,
  now: Date = new Date(),
): number {
  const today = toDateKey(now);
  const end = today < range.to ? today : range.to;
  if (end < range.from) return 0;
  return countTrackedDays(range.from, end, trackWeekends) * hoursPerDay * 3600;
}

export function missingTime(
  members: readonly Member[],
  worklogs: readonly Worklog[],
  range: DateRange,
  hoursPerDay: number,
  trackWeekends: boolean,
  now: Date = new Date(),
): MissingTimeRow[] {
  const expected = expectedSeconds(range, hoursPerDay, trackWeekends, now);
  const actual = new Map<string, number>();
  for (const w of worklogs)
    actual.set(w.author_account_id, (actual.get(w.author_account_id) ?? 0) + w.duration_seconds);
  const rows: MissingTimeRow[] = [];
  for (const m of members) {
    const a = actual.get(m.account_id) ?? 0;
    const gap = expected - a;
    if (gap > 0)
      rows.push({
        account_id: m.account_id,
        display_name: m.display_name,
        actual_seconds: a,
        expected_seconds: expected,
        gap_seconds: gap,
      });
  }
  return rows.sort((a, b) => b.gap_seconds - a.gap_seconds);
}

export function estimateVsActual(issues: readonly Issue[], worklogs: readonly Worklog[]): EstimateStat[] {
  const actual = new Map<string, number>();
  for (const w of worklogs) actual.set(w.issue_key, (actual.get(w.issue_key) ?? 0) + w.duration_seconds);
  const rows: EstimateStat[] = [];
  for (const i of issues) {
    const estimate = i.original_estimate_seconds;
    if (estimate == null || !(estimate > 0)) continue;
    const a = actual.get(i.issue_key) ?? 0;
    const diff = a - estimate;
    rows.push({
      issue_key: i.issue_key,
      issue_summary: i.summary,
      estimate_seconds: estimate,
      actual_seconds: a,
      diff_seconds: diff,
      diff_percent: (diff / estimate) * 100,
    });
  }
  return rows.sort((a, b) => b.diff_percent - a.diff_percent);
}

// ---- Window helpers ----

export type TargetState = "under-target" | "on-target" | "over-target";

export function targetState(percent: number): TargetState {
  if (percent < 80) return "under-target";
  if (percent > 110) return "over-target";
  return "on-target";
}

// The share-of-target badge: halves upward.
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

// The estimate change pill: halves away from zero.
export function roundHalfAwayFromZero(x: number): number {
  return Math.sign(x) * Math.round(Math.abs(x));
}

export function formatDiffPercent(p: number): string {
  const r = roundHalfAwayFromZero(p);
  return `${p >= 0 ? "+" : ""}${r === 0 ? 0 : r}%`;
}

export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "·";
  if (words.length === 1) return [...words[0]].slice(0, 2).join("").toUpperCase();
  return ([...words[0]][0] + [...words[words.length - 1]][0]).toUpperCase();
}

export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

export function failedIssuesText(keys: readonly string[]): { message: string; affected: string } {
  const n = keys.length;
  const shown = keys.slice(0, 5).join(", ");
  return {
    message: `Couldn't load worklogs for ${n} ${plural(n, "issue", "issues")} (Jira error or rate limit) — totals may be incomplete.`,
    affected: n > 5 ? `${shown}, +${n - 5} more` : shown,
  };
}
