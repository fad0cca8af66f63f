// Turns the user's Jira touches of one local day, the worklogs already on that
// day and the current time into suggested worklogs: timed ones (issue, start,
// length) and unsized candidates the user has to give a length. Pure
// functions over plain data; every call is deterministic for its inputs, so
// uids stay stable while the touches do.
import type { TouchEvent } from "../../lib/commands/recentWork";
import { formatDurationShort, parseDuration } from "../../lib/duration";
import { toLocalRfc3339 } from "../../lib/format";

export { parseDuration };

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const GRID = 5 * MINUTE; // starts round up, ends round down, boundaries to nearest
const SHORTEST_BLOCK = 5 * MINUTE;
const BURST_GAP = 5 * SECOND;
const BULK_ISSUES = 3;
const SESSION_GAP = 90 * MINUTE;
const SINGLE_SPAN = 30 * MINUTE;
const HALF_SPAN = 15 * MINUTE;
const MAX_LEAD = 30 * MINUTE;
const MAX_TAIL = 15 * MINUTE;
const FUTURE_TOLERANCE = 120 * SECOND;
const EXISTING_MATCH = 60 * SECOND;
const SHORTEST_TRIM = 10 * MINUTE;
const SHORTEST_SECONDS = 300;

// The fields of a worklog the engine reads.
export interface WorklogLike {
  issue_key: string;
  started_at: string;
  duration_seconds: number;
}

export interface DayContext {
  dayStartMs: number;
  dayEndMs: number;
  nowMs: number;
  worklogs: WorklogLike[];
}

export type Confidence = "high" | "medium" | "low";
export type UnsizedReason = "bulk" | "occupied" | "future" | "outside_day" | "crowded" | "no_room";

export interface TimedSuggestion {
  kind: "timed";
  uid: string;
  issue_key: string;
  started_at: string;
  duration_seconds: number;
  touches: TouchEvent[];
  confidence: Confidence;
  durationSource: "inferred" | "user";
  alreadyExists: boolean;
}

export interface UnsizedCandidate {
  kind: "unsized";
  uid: string;
  issue_key: string;
  seen_at: string;
  touches: TouchEvent[];
  reason: UnsizedReason;
  alreadyExists: false;
}

export type Suggestion = TimedSuggestion | UnsizedCandidate;

export interface Interval {
  start: number;
  end: number;
}

interface Ev {
  ordinal: number;
  ts: number;
  issueKey: string;
  touch: TouchEvent;
  anchors: boolean;
}

// ---------------------------------------------------------------- small rules

const ceilGrid = (t: number) => Math.ceil(t / GRID) * GRID;
const floorGrid = (t: number) => Math.floor(t / GRID) * GRID;
const roundGrid = (t: number) => Math.round(t / GRID) * GRID;
const floorSecond = (t: number) => Math.floor(t / SECOND) * SECOND;
const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

// Epoch milliseconds of an RFC 3339 stamp; Jira's "+0100" offsets are read too.
// NaN when unreadable.
export function parseStamp(text: string): number {
  const normalised = text.trim().replace(/([+-]\d{2})(\d{2})$/, "$1:$2");
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$/i.test(normalised)) return NaN;
  return Date.parse(normalised);
}

const isStartTouch = (t: TouchEvent) =>
  !!t.transition && t.transition.toCategory === "in_progress" && t.transition.fromCategory !== "in_progress";
const isDoneTouch = (t: TouchEvent) => !!t.transition && t.transition.toCategory === "done";

function worklogInterval(w: WorklogLike): Interval | null {
  const start = parseStamp(w.started_at);
  if (!Number.isFinite(start) || !(w.duration_seconds > 0)) return null;
  return { start, end: start + w.duration_seconds * SECOND };
}

function intervalsOf(worklogs: WorklogLike[]): Interval[] {
  return worklogs.map(worklogInterval).filter((i): i is Interval => i !== null);
}

function cutFree(span: Interval, busy: Interval[]): Interval[] {
  let pieces: Interval[] = span.end > span.start ? [{ ...span }] : [];
  for (const b of busy) {
    if (!(b.start < span.end && b.end > span.start)) continue;
    const next: Interval[] = [];
    for (const p of pieces) {
      if (b.start > p.start) next.push({ start: p.start, end: Math.min(p.end, b.start) });
      if (b.end < p.end) next.push({ start: Math.max(p.start, b.end), end: p.end });
    }
    pieces = next.filter((p) => p.end > p.start);
  }
  return pieces;
}

// The parts of [start, end] not covered by any worklog.
export function freeIntervals(start: number, end: number, worklogs: WorklogLike[]): Interval[] {
  return cutFree({ start, end }, intervalsOf(worklogs));
}

// The worklogs of positive length that overlap [start, end].
export function overlapping<W extends WorklogLike>(start: number, end: number, worklogs: W[]): W[] {
  return worklogs.filter((w) => {
    const i = worklogInterval(w);
    return i !== null && i.start < end && i.end > start;
  });
}

// The longest free part of the span (earliest on ties) when at least 10 minutes long.
export function trimSlot(start: number, end: number, worklogs: WorklogLike[]): Interval | null {
  const best = longest(freeIntervals(start, end, worklogs));
  return best && best.end - best.start >= SHORTEST_TRIM ? best : null;
}

function longest(intervals: Interval[]): Interval | null {
  let best: Interval | null = null;
  for (const i of intervals) if (!best || i.end - i.start > best.end - best.start) best = i;
  return best;
}

const overlapsAny = (span: Interval, busy: Interval[]) => busy.some((b) => b.start < span.end && b.end > span.start);

// The clip of a span to the day and to now; only when at least 5 minutes long.
function dayClip(span: Interval, ctx: DayContext): Interval | null {
  const c = { start: Math.max(span.start, ctx.dayStartMs), end: Math.min(span.end, ctx.dayEndMs, ctx.nowMs) };
  return c.end - c.start >= SHORTEST_BLOCK ? c : null;
}

// How far the end point e may grow towards the limit before it runs into busy time.
function extensionLimit(e: number, limit: number, busy: Interval[]): number {
  if (busy.some((b) => b.start <= e && e < b.end)) return e;
  let l = limit;
  for (const b of busy) if (b.start > e && b.start < l) l = b.start;
  return Math.max(l, e);
}

// --------------------------------------------------------------- formatting

// Local date and time with the local offset, e.g. 2024-03-05T09:02:00+01:00.
export function formatLocalIso(ms: number): string {
  return toLocalRfc3339(new Date(ms));
}

// Local "HH:MM" of an epoch time or a stamp.
export function formatClock(time: number | string): string {
  const d = new Date(typeof time === "number" ? time : parseStamp(time));
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

// "1h 30m", "1h", "25m"; empty for 0 or less.
export const formatDuration = formatDurationShort;

export function addMinutes(stamp: string, minutes: number): string {
  return formatLocalIso(parseStamp(stamp) + minutes * MINUTE);
}

export function roundTo(value: number, step = 1): number {
  return Math.round(value / step) * step;
}

export type DragMode = "move" | "resize-start" | "resize-end" | string;

// What a finished drag changes: the start for a move, the length for a resize.
export function dragPatch(
  mode: DragMode,
  beforeStart: string,
  beforeSeconds: number,
  newStart: string,
  newSeconds: number,
): { startedAt?: string; durationSeconds?: number } {
  if (mode === "move") return newStart !== beforeStart ? { startedAt: newStart } : {};
  return newSeconds !== beforeSeconds ? { durationSeconds: newSeconds } : {};
}

export function isCopyDrag(copyModifier: boolean, mode: DragMode, isSuggestionPreview: boolean): boolean {
  return copyModifier && mode === "move" && !isSuggestionPreview;
}

export function copyUid(uid: string): string {
  return `copy-${uid}`;
}

// ----------------------------------------------------------------- the rules

const uidOf = (issueKey: string, firstTs: number) => `${issueKey}-${formatLocalIso(firstTs)}`;

function unsized(events: Ev[], reason: UnsizedReason): UnsizedCandidate {
  return {
    kind: "unsized",
    uid: uidOf(events[0].issueKey, events[0].ts),
    issue_key: events[0].issueKey,
    seen_at: formatLocalIso(events[events.length - 1].ts),
    touches: events.map((e) => e.touch),
    reason,
    alreadyExists: false,
  };
}

// Events grouped by issue, groups in order of their first event.
function byIssue(events: Ev[]): Ev[][] {
  const groups = new Map<string, Ev[]>();
  for (const e of events) {
    const g = groups.get(e.issueKey);
    if (g) g.push(e);
    else groups.set(e.issueKey, [e]);
  }
  return [...groups.values()];
}

function rawSpan(events: Ev[]): Interval {
  const first = events[0];
  const last = events[events.length - 1];
  if (events.length === 1) {
    const t = first.ts;
    if (isStartTouch(first.touch)) return { start: t, end: t + SINGLE_SPAN };
    if (isDoneTouch(first.touch)) return { start: t - SINGLE_SPAN, end: t };
    return { start: t - HALF_SPAN, end: t + HALF_SPAN };
  }
  const r = last.ts - first.ts;
  return {
    start: isStartTouch(first.touch) ? first.ts : first.ts - Math.min(MAX_LEAD, r),
    end: isDoneTouch(last.touch) ? last.ts : last.ts + Math.min(MAX_TAIL, r),
  };
}

function blockSpan(
  session: Ev[],
  inDay: Ev[],
  ctx: DayContext,
  horizon: number,
  occupied: Interval[],
): Interval | null {
  const raw = rawSpan(session);
  const clip = dayClip(raw, ctx);
  const bare = { start: Math.max(raw.start, ctx.dayStartMs), end: Math.min(raw.end, ctx.dayEndMs, ctx.nowMs) };
  if (!clip && (bare.start !== raw.start || bare.end !== raw.end || bare.end < bare.start)) return null;
  const { start: c, end: l } = clip ?? bare;
  const first = session[0];
  const last = session[session.length - 1];
  let f = isStartTouch(first.touch) && c === raw.start ? c : Math.min(ceilGrid(c), inDay[0].ts);
  let p = isDoneTouch(last.touch) && l === raw.end ? l : Math.max(floorGrid(l), inDay[inDay.length - 1].ts);
  if (p - f < SHORTEST_BLOCK) {
    f = c;
    p = l;
  }
  const room = SHORTEST_BLOCK * new Set(inDay.map((e) => e.issueKey)).size;
  if (p - f < room) p = Math.max(p, Math.min(f + room, extensionLimit(p, horizon, occupied)));
  return p - f >= SHORTEST_BLOCK ? { start: f, end: p } : null;
}

const lastDone = (g: Ev[]) => [...g].reverse().find((e) => isDoneTouch(e.touch))?.ts;
const firstStart = (g: Ev[]) => g.find((e) => isStartTouch(e.touch))?.ts;

// Each group's share of a block span, floored to whole milliseconds.
function allocate(total: number, groups: Ev[][]): number[] {
  const n = groups.length;
  const caps = groups.map((g) => (g.length === 1 ? SINGLE_SPAN : Infinity));
  const weights = groups.map((g) => g.length);
  const pinned: (number | null)[] = groups.map(() => null);
  let shares = new Array<number>(n).fill(0);
  for (let round = 0; round < 2 * n + 1; round++) {
    const held = pinned.reduce<number>((s, v) => s + (v ?? 0), 0);
    const left = total - held;
    const w = weights.reduce((s, x, i) => s + (pinned[i] === null ? x : 0), 0);
    shares = groups.map((_, i) => pinned[i] ?? (w > 0 ? (left * weights[i]) / w : 0));
    let changed = false;
    for (let i = 0; i < n; i++) {
      if (pinned[i] !== null) continue;
      if (shares[i] < SHORTEST_BLOCK) {
        pinned[i] = SHORTEST_BLOCK;
        changed = true;
      } else if (shares[i] > caps[i]) {
        pinned[i] = caps[i];
        changed = true;
      }
    }
    if (!changed) break;
    shares = groups.map((_, i) => pinned[i] ?? shares[i]);
  }
  const floors = shares.map((s) => Math.floor(s));
  let rest = Math.min(total, Math.round(shares.reduce((s, x) => s + x, 0))) - floors.reduce((s, x) => s + x, 0);
  for (let i = 0; i < n && rest > 0; i++) {
    if (pinned[i] !== null && pinned[i] === caps[i]) continue;
    floors[i] += 1;
    rest -= 1;
  }
  return floors;
}

// Splits [S, E] among the issue groups: one placed block per group.
function splitSpan(span: Interval, groups: Ev[][]): Interval[] {
  const n = groups.length;
  const total = span.end - span.start;
  const alloc = allocate(total, groups);
  const sum = alloc.reduce((s, x) => s + x, 0);
  const shares = alloc.map((a) => Math.floor(sum > 0 ? (total * a) / sum : total / n));
  let rest = total - shares.reduce((s, x) => s + x, 0);
  for (let i = 0; i < n && rest > 0; i++, rest--) shares[i] += 1;
  const b = [span.start];
  for (let i = 0; i < n; i++) b.push(b[i] + shares[i]);
  b[n] = span.end;
  for (let k = 1; k < n; k++) {
    const lo = b[k - 1] + SHORTEST_BLOCK;
    const hi = b[k + 1] - SHORTEST_BLOCK;
    if (lo > hi) continue;
    const options = [lastDone(groups[k - 1]), firstStart(groups[k]), roundGrid(b[k])];
    const snap = options.find((t) => t !== undefined && t >= lo && t <= hi);
    if (snap !== undefined) b[k] = snap;
  }
  return groups.map((g, i) => {
    const slot = { start: b[i], end: b[i + 1] };
    const cap = g.length === 1 ? SINGLE_SPAN : Infinity;
    const len = Math.min(cap, slot.end - slot.start);
    if (len >= slot.end - slot.start) return slot;
    const start = firstStart(g);
    const done = lastDone(g);
    const preferred =
      start ?? (done !== undefined ? done - len : roundGrid((g[0].ts + g[g.length - 1].ts) / 2 - len / 2));
    const s = clamp(preferred, slot.start, slot.end - len);
    return { start: s, end: s + len };
  });
}

function bestFreeSlot(span: Interval, occupied: Interval[]): Interval | null {
  let best: Interval | null = null;
  for (const free of cutFree(span, occupied)) {
    const i = free.start === span.start ? free.start : ceilGrid(free.start);
    const a = free.end === span.end ? free.end : floorGrid(free.end);
    if (a - i < SHORTEST_BLOCK) continue;
    if (!best || a - i > best.end - best.start) best = { start: i, end: a };
  }
  return best;
}

function timedFrom(group: Ev[], slot: Interval): TimedSuggestion | null {
  const start = floorSecond(slot.start);
  const seconds = Math.floor((slot.end - start) / SECOND);
  if (seconds < SHORTEST_SECONDS) return null;
  const inside = (e: Ev) => e.ts >= slot.start && e.ts <= slot.end;
  const starts = group.filter((e) => isStartTouch(e.touch) && inside(e));
  const dones = group.filter((e) => isDoneTouch(e.touch) && inside(e));
  const high = starts.some(
    (s) => Math.abs(s.ts - slot.start) <= GRID && dones.some((d) => d.ts > s.ts && Math.abs(slot.end - d.ts) <= GRID),
  );
  const confidence: Confidence = high ? "high" : group.length >= 2 && group.some(inside) ? "medium" : "low";
  return {
    kind: "timed",
    uid: uidOf(group[0].issueKey, group[0].ts),
    issue_key: group[0].issueKey,
    started_at: formatLocalIso(start),
    duration_seconds: seconds,
    touches: group.map((e) => e.touch),
    confidence,
    durationSource: "inferred",
    alreadyExists: false,
  };
}

function events(touches: TouchEvent[]): Ev[] {
  const out: Ev[] = [];
  for (const touch of touches) {
    const ms = parseStamp(touch.timestamp);
    if (!Number.isFinite(ms)) continue;
    out.push({ ordinal: 0, ts: floorSecond(ms), issueKey: touch.issue_key, touch, anchors: true });
  }
  out.sort((a, b) => a.ts - b.ts || a.issueKey.localeCompare(b.issueKey) || a.touch.kind.localeCompare(b.touch.kind));
  out.forEach((e, i) => (e.ordinal = i));
  return out;
}

function markBulk(evs: Ev[]): void {
  let burst: Ev[] = [];
  const close = () => {
    if (new Set(burst.map((e) => e.issueKey)).size >= BULK_ISSUES) for (const e of burst) e.anchors = false;
  };
  for (const e of evs) {
    if (burst.length && e.ts - burst[burst.length - 1].ts > BURST_GAP) {
      close();
      burst = [];
    }
    burst.push(e);
  }
  close();
}

// Splits events (in time order) where two consecutive ones are more than 90 minutes apart.
function splitOnGaps(evs: Ev[]): Ev[][] {
  const out: Ev[][] = [];
  for (const e of evs) {
    const cur = out[out.length - 1];
    if (cur && e.ts - cur[cur.length - 1].ts <= SESSION_GAP) cur.push(e);
    else out.push([e]);
  }
  return out;
}

function suggestionTime(s: Suggestion): number {
  return parseStamp(s.kind === "timed" ? s.started_at : s.seen_at);
}

export function buildSuggestions(touches: TouchEvent[], ctx: DayContext): Suggestion[] {
  if (touches.length === 0) return [];
  const horizon = Math.min(ctx.nowMs, ctx.dayEndMs);
  const evs = events(touches);
  markBulk(evs);
  if (ctx.nowMs <= ctx.dayEndMs)
    for (const e of evs) if (e.ts > ctx.nowMs && e.ts <= ctx.nowMs + FUTURE_TOLERANCE) e.ts = floorSecond(ctx.nowMs);

  const bulk: UnsizedCandidate[] = [];
  for (const group of byIssue(evs.filter((e) => !e.anchors)))
    for (const piece of splitOnGaps(group)) bulk.push(unsized(piece, "bulk"));

  const dayBusy = intervalsOf(ctx.worklogs);
  const occupied = [...dayBusy];
  const timed: TimedSuggestion[] = [];
  const candidates: UnsizedCandidate[] = [];
  const today = ctx.nowMs < ctx.dayEndMs;

  for (const session of splitOnGaps(evs.filter((e) => e.anchors))) {
    const inDay = session.filter((e) => e.ts >= ctx.dayStartMs && e.ts <= horizon);
    const outside = session.filter((e) => !(e.ts >= ctx.dayStartMs && e.ts <= horizon));
    for (const g of byIssue(outside))
      candidates.push(unsized(g, today && g.some((e) => e.ts > ctx.nowMs) ? "future" : "outside_day"));
    if (inDay.length === 0) continue;

    const span = blockSpan(session, inDay, ctx, horizon, occupied);
    const groups = byIssue(inDay);
    if (!span) {
      const probe = { start: inDay[0].ts, end: Math.min(inDay[inDay.length - 1].ts + SHORTEST_BLOCK, horizon) };
      const reason: UnsizedReason =
        probe.end > probe.start && overlapsAny(probe, dayBusy)
          ? "occupied"
          : today && rawSpan(session).end > ctx.nowMs
            ? "future"
            : "outside_day";
      for (const g of groups) candidates.push(unsized(g, reason));
      continue;
    }

    const fit = Math.floor((span.end - span.start) / GRID);
    const fitting = groups.slice(0, fit);
    if (groups.length > fit) {
      const reason: UnsizedReason =
        extensionLimit(span.end, horizon, dayBusy) < horizon
          ? "occupied"
          : extensionLimit(span.end, horizon, occupied) < horizon
            ? "crowded"
            : "no_room";
      for (const g of groups.slice(fit)) candidates.push(unsized(g, reason));
    }

    const pieces = splitSpan(span, fitting);
    fitting.forEach((g, i) => {
      const clip = { start: Math.max(pieces[i].start, ctx.dayStartMs), end: Math.min(pieces[i].end, horizon) };
      const reasonFor = (s: Interval): UnsizedReason => (overlapsAny(s, dayBusy) ? "occupied" : "crowded");
      const slot = bestFreeSlot(clip, occupied);
      if (!slot) {
        candidates.push(unsized(g, reasonFor(clip)));
        return;
      }
      const suggestion = timedFrom(g, slot);
      if (!suggestion) {
        candidates.push(unsized(g, reasonFor(slot)));
        return;
      }
      timed.push(suggestion);
      const start = parseStamp(suggestion.started_at);
      occupied.push({ start, end: start + suggestion.duration_seconds * SECOND });
    });
  }

  // Bulk touches join the nearest timed suggestion of their issue, if any.
  for (const c of bulk) {
    const own = timed.filter((t) => t.issue_key === c.issue_key);
    if (own.length === 0) {
      candidates.push(c);
      continue;
    }
    const seen = parseStamp(c.seen_at);
    let best = own[0];
    let bestDistance = Infinity;
    for (const t of own) {
      const s = parseStamp(t.started_at);
      const e = s + t.duration_seconds * SECOND;
      const d = seen < s ? s - seen : seen > e ? seen - e : 0;
      if (d < bestDistance) {
        best = t;
        bestDistance = d;
      }
    }
    best.touches = [...best.touches, ...c.touches].sort((a, b) => parseStamp(a.timestamp) - parseStamp(b.timestamp));
  }

  const all: Suggestion[] = [...timed, ...candidates];
  return all.sort((a, b) => suggestionTime(a) - suggestionTime(b) || a.issue_key.localeCompare(b.issue_key));
}

// Marks timed suggestions that a worklog of the same issue already covers
// (it starts within 60 s of the suggestion).
export function markExisting(suggestions: Suggestion[], worklogs: WorklogLike[]): Suggestion[] {
  return suggestions.map((s) => {
    if (s.kind !== "timed") return s;
    const start = parseStamp(s.started_at);
    const exists = worklogs.some(
      (w) => w.issue_key === s.issue_key && Math.abs(parseStamp(w.started_at) - start) <= EXISTING_MATCH,
    );
    return { ...s, alreadyExists: exists };
  });
}

export type SizeResult =
  | { ok: true; startedAt: string; durationSeconds: number }
  | { ok: false; availableSec: number; offer: { startedAt: string; durationSeconds: number } | null };

// Places an unsized candidate of the length the user chose, near its last touch.
export function sizeCandidate(
  candidate: UnsizedCandidate,
  durationSeconds: number,
  dayStartMs: number,
  dayEndMs: number,
  nowMs: number,
  occupied: Interval[],
): SizeResult {
  const d = durationSeconds * SECOND;
  const last = candidate.touches[candidate.touches.length - 1];
  const to = last?.transition?.toCategory;
  const direction =
    to === "done" ? "backward" : to === "in_progress" ? "forward" : last?.kind === "comment" ? "backward" : "centred";
  const o = parseStamp(candidate.seen_at);
  const u = direction === "forward" ? o : direction === "backward" ? o - d : o - d / 2;
  const ok = (start: number): SizeResult => ({ ok: true, startedAt: formatLocalIso(start), durationSeconds });

  const w = Math.max(d, SHORTEST_BLOCK);
  const natural =
    direction === "backward"
      ? { start: o - w, end: o }
      : direction === "forward"
        ? { start: o, end: o + w }
        : { start: o - w / 2, end: o + w / 2 };
  const window = dayClip(natural, { dayStartMs, dayEndMs, nowMs, worklogs: [] });
  if (window) {
    const free = longest(cutFree(window, occupied));
    if (free && free.end - free.start >= d) {
      if (direction === "forward") return ok(free.start);
      if (direction === "backward") return ok(free.end - d);
      return ok(clamp(u, free.start, free.end - d));
    }
  }

  const dayFree = cutFree({ start: dayStartMs, end: Math.min(dayEndMs, nowMs) }, occupied);
  let nearest: Interval | null = null;
  let nearestDistance = Infinity;
  for (const f of dayFree) {
    if (f.end - f.start < d) continue;
    const dist = o < f.start ? f.start - o : o > f.end ? o - f.end : 0;
    if (dist < nearestDistance) {
      nearest = f;
      nearestDistance = dist;
    }
  }
  if (nearest) return ok(clamp(u, nearest.start, nearest.end - d));

  const free = longest(dayFree);
  const availableSec = free ? Math.floor((free.end - free.start) / SECOND) : 0;
  const offerSec = Math.floor(availableSec / 60) * 60;
  if (!free || offerSec === 0) return { ok: false, availableSec, offer: null };
  const offerLen = offerSec * SECOND;
  const start = clamp(direction === "forward" ? o : o - offerLen, free.start, free.end - offerLen);
  return { ok: false, availableSec, offer: { startedAt: formatLocalIso(start), durationSeconds: offerSec } };
}

// ------------------------------------------------------------ RangeSyncQueue

export interface RangeTarget {
  start: string;
  end: string;
  manual: boolean;
}

export interface RangeSyncQueueOptions<R> {
  debounceMs: number;
  // May refuse a run; a thrown error or a rejected promise counts as refusal.
  canRun: (target: RangeTarget) => boolean | Promise<boolean>;
  importRange: (start: string, end: string) => Promise<R>;
  onResult: (result: R, target: RangeTarget) => void;
  onError: (error: unknown, target: RangeTarget) => void;
  onBusyChange: (busy: boolean) => void;
}

// Runs one range import at a time for the calendar window, debounced; a
// newer request replaces the pending one, and an answer that a newer request
// has overtaken is not reported.
export class RangeSyncQueue<R = unknown> {
  private pending: RangeTarget | null = null;
  private ready = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private disposed = false;

  constructor(private readonly opts: RangeSyncQueueOptions<R>) {}

  request(start: string, end: string, options: { manual?: boolean; immediate?: boolean } = {}): void {
    if (this.disposed) return;
    this.pending = { start, end, manual: options.manual ?? false };
    this.ready = options.immediate ?? false;
    this.cancelTimer();
    if (this.ready) {
      void this.drain();
    } else {
      this.timer = setTimeout(() => {
        this.timer = null;
        this.ready = true;
        void this.drain();
      }, this.opts.debounceMs);
    }
  }

  dispose(): void {
    this.disposed = true;
    this.pending = null;
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private async drain(): Promise<void> {
    if (this.running) return; // the running drain picks the new target up
    this.running = true;
    let busy = false;
    try {
      while (this.pending && this.ready) {
        const target = this.pending;
        this.pending = null;
        this.ready = false;
        let allowed: boolean;
        try {
          allowed = await this.opts.canRun(target);
        } catch {
          allowed = false;
        }
        if (this.disposed) break;
        if (this.pending || !allowed) continue;
        if (!busy) {
          busy = true;
          this.opts.onBusyChange(true);
        }
        await this.run(target);
      }
    } finally {
      this.running = false;
      if (busy) this.opts.onBusyChange(false);
    }
  }

  private async run(target: RangeTarget): Promise<void> {
    let result: R;
    try {
      result = await this.opts.importRange(target.start, target.end);
    } catch (error) {
      if (!this.pending && !this.disposed) this.callback(() => this.opts.onError(error, target));
      return;
    }
    if (!this.pending && !this.disposed) this.callback(() => this.opts.onResult(result, target));
  }

  private callback(fn: () => void): void {
    try {
      fn();
    } catch (error) {
      console.error("RangeSyncQueue callback failed:", error);
    }
  }
}
