// The values and rules of the worklog create and edit dialogs.
import type { Worklog } from "../../lib/commands/worklogs";
import { toIsoDate } from "../../lib/dates";
import { splitDuration, toLocalRfc3339 } from "../../lib/format";

const pad2 = (n: number) => String(n).padStart(2, "0");

export interface DialogFields {
  issueKey: string;
  summary: string;
  hours: number;
  minutes: number;
  description: string;
  date: string;
  start: string;
}

export function nowHm(now = new Date()): string {
  return `${pad2(now.getHours())}:${pad2(now.getMinutes())}`;
}

export function createInitial(
  opts: {
    preselectedIssue?: { issue_key: string; summary: string | null } | null;
    selectedDate?: string | null;
    selectedTime?: string | null;
    duplicateOf?: Worklog | null;
  },
  now = new Date(),
): DialogFields {
  const dup = opts.duplicateOf ?? null;
  const pre = opts.preselectedIssue ?? null;
  const split = dup ? splitDuration(dup.duration_seconds) : { hours: 0, minutes: 30 };
  return {
    issueKey: dup ? dup.issue_key : (pre?.issue_key ?? ""),
    summary: dup ? (dup.issue_summary ?? "") : (pre?.summary ?? ""),
    hours: split.hours,
    minutes: split.minutes,
    description: dup ? dup.description : "",
    date: opts.selectedDate || toIsoDate(now),
    start: opts.selectedTime || nowHm(now),
  };
}

export function editInitial(w: Worklog): DialogFields {
  const seconds = Math.max(0, w.duration_seconds);
  const started = new Date(w.started_at);
  const valid = !Number.isNaN(started.getTime());
  return {
    issueKey: w.issue_key,
    summary: w.issue_summary ?? "",
    hours: Math.floor(seconds / 3600),
    minutes: Math.floor((seconds % 3600) / 60),
    description: w.description,
    date: valid ? toIsoDate(started) : "",
    start: valid ? nowHm(started) : "",
  };
}

// A typed hours or minutes value: the integer prefix (0 without one), clamped.
export function clampField(text: string, max: number): number {
  const m = /^\s*(\d+)/.exec(text);
  const n = m ? Number.parseInt(m[1], 10) : 0;
  return Math.min(max, Math.max(0, n));
}

export const durationSeconds = (hours: number, minutes: number) => hours * 3600 + minutes * 60;

// "HH:MM" of start + duration, wrapped into the day; "—" when the start isn't two numbers.
export function endOf(start: string, hours: number, minutes: number): string {
  const parts = start.split(":");
  const h = Number.parseInt(parts[0] ?? "", 10);
  const m = Number.parseInt(parts[1] ?? "", 10);
  if (parts.length < 2 || Number.isNaN(h) || Number.isNaN(m)) return "—";
  const total = (((h * 60 + m + hours * 60 + minutes) % 1440) + 1440) % 1440;
  return `${pad2(Math.floor(total / 60))}:${pad2(total % 60)}`;
}

export const trackedLabel = (hours: number, minutes: number) => `${hours}h ${pad2(minutes)}m tracked`;

// "MM/DD/YYYY", or the text unchanged when it isn't three parts.
export function dateButtonText(date: string): string {
  const p = date.split("-");
  return p.length === 3 ? `${p[1]}/${p[2]}/${p[0]}` : date;
}

// The start the core receives: the local date and time with its offset.
// A date or time that makes no valid moment yields text the core refuses.
export function startText(date: string, start: string): string {
  const text = `${date}T${start}:00`;
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : toLocalRfc3339(d);
}

export const HM_PATTERN = /^([01]\d|2[0-3]):[0-5]\d$/;
export const START_FORMAT_ERROR = "Start must be a time as HH:MM (00:00 to 23:59)";

export function validateCreate(f: DialogFields): string | null {
  if (!f.issueKey) return "Select a task";
  if (durationSeconds(f.hours, f.minutes) <= 0) return "Duration must be > 0";
  return null;
}

export function validateEdit(f: DialogFields): string | null {
  if (durationSeconds(f.hours, f.minutes) <= 0) return "Duration must be > 0";
  if (!HM_PATTERN.test(f.start)) return START_FORMAT_ERROR;
  return null;
}

export interface EditChanges {
  issueKey?: string;
  durationSeconds?: number;
  description?: string;
  startedAt?: string;
}

// Only what the user changed: an untouched duration keeps its seconds, an
// untouched start keeps its seconds and offset.
export function editChanges(initial: DialogFields, now: DialogFields): EditChanges {
  const out: EditChanges = {};
  if (now.issueKey !== initial.issueKey) out.issueKey = now.issueKey;
  if (now.hours !== initial.hours || now.minutes !== initial.minutes)
    out.durationSeconds = durationSeconds(now.hours, now.minutes);
  if (now.description !== initial.description) out.description = now.description;
  if (now.date !== initial.date || now.start !== initial.start) out.startedAt = startText(now.date, now.start);
  return out;
}
