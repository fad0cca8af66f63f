// The state and rules of the calendar window's Recent work panel: it loads
// the user's Jira touches for a day or a week, turns them into suggestions
// with the engine, and adds them as local pending worklogs (one by one or all
// at once), with the overlap choice, sizing of unsized candidates, skip and
// restore, undo, and the blocks the calendar previews. The component owns the
// effects (when to load, reset and reconcile); everything it decides lives here
// so that it can be tested without a page.
import type {
  RecentIssueInfo,
  RecentTouchesPartial,
  RecentTouchesResponse,
  TouchEvent,
  TouchKind,
} from "../../lib/commands/recentWork";
import type { Worklog } from "../../lib/commands/worklogs";
import { SETTINGS } from "../../lib/settings/table";
import { addDays, countWeekdays, middayOf, toIsoDate, weekOf } from "../../lib/dates";
import {
  buildSuggestions,
  formatClock,
  formatDuration,
  formatLocalIso,
  markExisting,
  overlapping,
  parseStamp,
  sizeCandidate,
  trimSlot,
  type Interval,
  type Suggestion,
  type TimedSuggestion,
  type UnsizedCandidate,
  type WorklogLike,
} from "./engine";
import { errorText } from "../../lib/errors";
import { Toast, type MessageKind } from "../../lib/toast.svelte";

export type ViewMode = "day" | "range";
export type KindFilter = "all" | TouchKind;
export const KINDS: TouchKind[] = ["comment", "status", "field", "created"];

// A timed suggestion as the calendar draws it: with the issue's summary and
// the user's start and length applied.
export interface SuggestionBlock extends TimedSuggestion {
  issue_summary: string | null;
}

export interface GhostPreview {
  uid: string;
  startedAt: string;
  durationSeconds: number;
}

export interface GhostEdit {
  uid: string;
  startedAt?: string;
  durationSeconds?: number;
}

// What the panel shares with the calendar window.
export interface PanelIO {
  open: boolean;
  day: string;
  rangeStart: string;
  rangeEnd: string;
  viewMode: ViewMode;
  worklogs: Worklog[];
  ghostPreview: GhostPreview | null;
}

export interface PanelDeps {
  fetchTouches: (from: string, to: string) => Promise<RecentTouchesResponse>;
  createWorklog: (issueKey: string, startedAt: string, durationSeconds: number) => Promise<{ id: number }>;
  removeWorklog: (id: number) => Promise<void>;
  getSetting: (key: string) => Promise<string | null>;
  setSetting: (key: string, value: string) => Promise<void>;
  now: () => number;
  dailyTargetHours: () => number;
  onCreated: () => void;
}

export type Handled =
  { state: "added"; worklogId: number; startedAt: string; durationSeconds: number } | { state: "skipped" };

export interface Sized {
  startedAt: string;
  durationSeconds: number;
}

export interface SizingNotice {
  message: string;
  offerSeconds: number | null;
}

export interface PanelToast {
  message: string;
  kind: MessageKind;
}

// One day's suggestions (the day view has one; the week view one per date with touches).
export interface DateGroup {
  date: string;
  dayStartMs: number;
  dayEndMs: number;
  worklogs: Worklog[];
  suggestions: Suggestion[];
}

export const VIEW_MODE_KEY = SETTINGS.recentWorkViewMode.key;
export const PREVIEW_ALL_KEY = SETTINGS.recentWorkPreviewAll.key;
export const TOAST_MS = 2400;
const MINUTE_MS = 60_000;

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// A $state object for the shared values, for owners that are not a component.
export function panelIO(initial: Partial<PanelIO> = {}): PanelIO {
  const io = $state<PanelIO>({
    open: false,
    day: "",
    rangeStart: "",
    rangeEnd: "",
    viewMode: "day",
    worklogs: [],
    ghostPreview: null,
    ...initial,
  });
  return io;
}

// Local midnight of a date and the next one.
export function dayBounds(date: string): { start: number; end: number } {
  const [y, m, d] = date.split("-").map(Number);
  return { start: new Date(y, m - 1, d).getTime(), end: new Date(y, m - 1, d + 1).getTime() };
}

export function localDateOfStamp(stamp: string): string | null {
  const t = parseStamp(stamp);
  return Number.isFinite(t) ? toIsoDate(new Date(t)) : null;
}

// "Mon, Mar 4" in English; "—" without a day.
export function dayLabel(date: string): string {
  if (!date) return "—";
  return middayOf(date).toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" });
}

// Monday to Friday dates between two dates, both inclusive.
export function weekdaysBetween(from: string, to: string): number {
  return from && to ? countWeekdays(from, to) : 0;
}

export function partialReasons(p: RecentTouchesPartial | null): string[] {
  if (!p) return [];
  const out: string[] = [];
  if (p.searchCapped) out.push("more issues than this panel fetches");
  if (p.repairCapped) out.push("more issues needing a full history than it could load");
  if (p.incompleteIssueKeys.length > 0) out.push(`incomplete history for ${p.incompleteIssueKeys.join(", ")}`);
  if (p.statusCategoriesUnavailable) out.push("no workflow status data, so estimates are rougher than usual");
  if (p.droppedTimestamps > 0)
    out.push(`${plural(p.droppedTimestamps, "event", "events")} with an unreadable timestamp`);
  return out;
}

export function partialText(p: RecentTouchesPartial | null): string | null {
  const reasons = partialReasons(p);
  return reasons.length ? `Incomplete: Jira returned ${reasons.join("; ")}. Try a shorter range.` : null;
}

export const REASON_NOTES: Record<UnsizedCandidate["reason"], string> = {
  bulk: "changed with several others — timing unclear",
  occupied: "this time is already logged",
  future: "too recent — its span hasn't elapsed yet",
  outside_day: "its span falls outside this day",
  crowded: "no room left between today's suggestions",
  no_room: "the day ran out of room for it",
};

// How a timed suggestion came about: its label and tooltip.
export function basisOf(s: TimedSuggestion): { label: string; tooltip: string; muted: boolean } {
  if (s.durationSource === "user")
    return {
      label: "duration set by you · approximate start",
      tooltip: "You chose the length; the start is placed from one activity trace",
      muted: false,
    };
  if (s.confidence === "high")
    return { label: "tracked span", tooltip: "Runs from your In Progress to your Done", muted: false };
  if (s.confidence === "medium")
    return { label: "activity span", tooltip: "Several activity traces in this work session", muted: false };
  return { label: "rough estimate", tooltip: "Rough placement — one trace, or none inside this span", muted: true };
}

export function touchLabel(t: TouchEvent): string {
  if (t.label) return t.label;
  return { comment: "Comment", status: "Status change", field: "Field update", created: "Issue created" }[t.kind];
}

export class RecentWorkPanel {
  // Loaded data.
  touches = $state.raw<TouchEvent[]>([]);
  issues = $state.raw<Map<string, RecentIssueInfo>>(new Map());
  partial = $state.raw<RecentTouchesPartial | null>(null);
  loading = $state(false);
  error = $state("");
  private requests = 0;

  now = $state(0);
  filter = $state<KindFilter>("all");
  previewAll = $state(false);

  // Per suggestion, by uid.
  handled = $state<Record<string, Handled>>({});
  lengthOverride = $state<Record<string, number>>({});
  startOverride = $state<Record<string, string>>({});
  sized = $state<Record<string, Sized>>({});
  notices = $state<Record<string, SizingNotice>>({});
  offers = $state<Record<string, Sized>>({});
  pinned = $state<Record<string, true>>({});
  overlapOpen = $state<Record<string, true>>({});

  addingUid = $state<string | null>(null);
  addingAll = $state(false);
  hoveredUid = $state<string | null>(null);
  bulkExpanded = $state(false);
  // The panel's passing message, drawn by ui/Toast.svelte.
  readonly messages = new Toast({ ms: TOAST_MS });

  constructor(
    readonly io: PanelIO,
    private readonly deps: PanelDeps,
  ) {
    this.now = deps.now();
  }

  // ------------------------------------------------------------ settings

  async readSettings(): Promise<void> {
    const [mode, preview] = await Promise.all([
      this.deps.getSetting(VIEW_MODE_KEY).catch(() => null),
      this.deps.getSetting(PREVIEW_ALL_KEY).catch(() => null),
    ]);
    if (mode === "day" || mode === "range") this.io.viewMode = mode;
    this.previewAll = preview === "1";
  }

  setViewMode(mode: ViewMode): void {
    if (mode === this.io.viewMode) return;
    const io = this.io;
    if (mode === "range") {
      const w = weekOf(io.day || toIsoDate(new Date(this.now)));
      io.rangeStart = w.from;
      io.rangeEnd = w.to;
    } else if (io.rangeStart && io.day < io.rangeStart) io.day = io.rangeStart;
    else if (io.rangeEnd && io.day > io.rangeEnd) io.day = io.rangeEnd;
    io.viewMode = mode;
    this.deps.setSetting(VIEW_MODE_KEY, mode).catch((e) => console.error("Failed to save the view:", e));
  }

  togglePreviewAll(): void {
    this.previewAll = !this.previewAll;
    this.deps
      .setSetting(PREVIEW_ALL_KEY, this.previewAll ? "1" : "0")
      .catch((e) => console.error("Failed to save the preview switch:", e));
  }

  // An empty week becomes this week.
  ensureRange(): void {
    if (this.io.rangeStart) return;
    const w = weekOf(toIsoDate(new Date(this.now)));
    this.io.rangeStart = w.from;
    this.io.rangeEnd = w.to;
  }

  // ------------------------------------------------------------ navigation

  get today(): string {
    return toIsoDate(new Date(this.now));
  }

  get thisMonday(): string {
    return weekOf(this.today).from;
  }

  stepDay(dir: -1 | 1): void {
    if (dir === 1 && this.io.day >= this.today) return;
    this.io.day = addDays(this.io.day || this.today, dir);
  }

  stepWeek(dir: -1 | 1): void {
    if (dir === 1 && this.io.rangeStart >= this.thisMonday) return;
    this.io.rangeStart = addDays(this.io.rangeStart, 7 * dir);
    this.io.rangeEnd = addDays(this.io.rangeEnd, 7 * dir);
  }

  pickDate(date: string): void {
    if (this.io.viewMode === "day") this.io.day = date;
    else {
      const w = weekOf(date);
      this.io.rangeStart = w.from;
      this.io.rangeEnd = w.to;
    }
  }

  close(): void {
    this.io.open = false;
    this.hoveredUid = null;
  }

  // ------------------------------------------------------------ loading

  // Whether the current view has the dates a load needs.
  get canLoad(): boolean {
    const io = this.io;
    if (!io.open) return false;
    return io.viewMode === "day" ? !!io.day : !!(io.rangeStart && io.rangeEnd && io.day);
  }

  async load(manual = false): Promise<void> {
    const io = this.io;
    const from = io.viewMode === "day" ? io.day : io.rangeStart;
    const to = io.viewMode === "day" ? io.day : io.rangeEnd;
    const seq = ++this.requests;
    this.loading = true;
    this.error = "";
    try {
      const r = await this.deps.fetchTouches(from, to);
      if (seq !== this.requests) return;
      this.touches = r.touches;
      this.issues = new Map(r.issues.map((i) => [i.issue_key, i]));
      this.partial = r.partial;
      if (manual) this.showToast("Synced with Jira just now");
    } catch (e) {
      if (seq !== this.requests) return;
      this.error = errorText(e);
      this.touches = [];
      this.issues = new Map();
      this.partial = null;
    } finally {
      if (seq === this.requests) this.loading = false;
    }
  }

  tick(): void {
    this.now = this.deps.now();
  }

  // A change of day, week or view forgets the choices made for the old one,
  // except what was added or skipped.
  resetView(): void {
    this.lengthOverride = {};
    this.startOverride = {};
    this.sized = {};
    this.notices = {};
    this.offers = {};
    this.pinned = {};
    this.overlapOpen = {};
    this.bulkExpanded = false;
    this.filter = "all";
  }

  // A worklog added here and deleted elsewhere gives its suggestion back.
  reconcileDeleted(): void {
    if (this.addingUid !== null || this.addingAll) return;
    const ids = new Set(this.io.worklogs.map((w) => w.id));
    const inView = (stamp: string) => {
      const d = localDateOfStamp(stamp);
      if (!d) return false;
      return this.io.viewMode === "day" ? d === this.io.day : d >= this.io.rangeStart && d <= this.io.rangeEnd;
    };
    let next: Record<string, Handled> | null = null;
    for (const [uid, h] of Object.entries(this.handled)) {
      if (h.state === "added" && !ids.has(h.worklogId) && inView(h.startedAt)) {
        next ??= { ...this.handled };
        delete next[uid];
      }
    }
    if (next) this.handled = next;
  }

  // ------------------------------------------------------------ suggestions

  private summaryOf(key: string): string | null {
    return this.issues.get(key)?.summary ?? null;
  }

  statusOf(key: string): string | null {
    return this.issues.get(key)?.status ?? null;
  }

  private groupFor(date: string, touches: TouchEvent[]): DateGroup {
    const { start, end } = dayBounds(date);
    const worklogs = this.io.worklogs.filter((w) => localDateOfStamp(w.started_at) === date);
    const ctx = { dayStartMs: start, dayEndMs: end, nowMs: this.now, worklogs };
    const built = buildSuggestions(touches, ctx).map((s): Suggestion => {
      const size = s.kind === "unsized" ? this.sized[s.uid] : undefined;
      if (s.kind === "unsized" && size) {
        return {
          kind: "timed",
          uid: s.uid,
          issue_key: s.issue_key,
          started_at: size.startedAt,
          duration_seconds: size.durationSeconds,
          touches: s.touches,
          confidence: "low",
          durationSource: "user",
          alreadyExists: false,
        };
      }
      return s;
    });
    return { date, dayStartMs: start, dayEndMs: end, worklogs, suggestions: markExisting(built, worklogs) };
  }

  groups = $derived.by((): DateGroup[] => {
    const io = this.io;
    if (io.viewMode === "day") return io.day ? [this.groupFor(io.day, this.touches)] : [];
    const byDate = new Map<string, TouchEvent[]>();
    for (const t of this.touches) {
      const d = localDateOfStamp(t.timestamp);
      if (!d) continue;
      const list = byDate.get(d);
      if (list) list.push(t);
      else byDate.set(d, [t]);
    }
    return [...byDate.keys()].sort().map((d) => this.groupFor(d, byDate.get(d)!));
  });

  all = $derived(this.groups.flatMap((g) => g.suggestions));

  isOpen = (s: Suggestion): boolean => !s.alreadyExists && !this.handled[s.uid];
  isDone = (s: Suggestion): boolean => s.alreadyExists || this.handled[s.uid]?.state === "added";
  isSkipped = (s: Suggestion): boolean => !s.alreadyExists && this.handled[s.uid]?.state === "skipped";
  passes = (s: Suggestion): boolean => this.filter === "all" || s.touches.some((t) => t.kind === this.filter);

  effectiveStart(s: TimedSuggestion): string {
    return this.startOverride[s.uid] ?? s.started_at;
  }

  effectiveSeconds(s: TimedSuggestion): number {
    return this.lengthOverride[s.uid] ?? s.duration_seconds;
  }

  // What the card shows: the ghost being dragged wins over the saved values.
  shownSpan(s: TimedSuggestion): { startedAt: string; durationSeconds: number } {
    const g = this.io.ghostPreview;
    if (g && g.uid === s.uid) return { startedAt: g.startedAt, durationSeconds: g.durationSeconds };
    return { startedAt: this.effectiveStart(s), durationSeconds: this.effectiveSeconds(s) };
  }

  private span(s: TimedSuggestion): Interval {
    const start = parseStamp(this.effectiveStart(s));
    return { start, end: start + this.effectiveSeconds(s) * 1000 };
  }

  overlapsOf(s: TimedSuggestion): Worklog[] {
    const { start, end } = this.span(s);
    return overlapping(start, end, this.io.worklogs);
  }

  trimSlotOf(s: TimedSuggestion): Interval | null {
    const { start, end } = this.span(s);
    return trimSlot(start, end, this.io.worklogs);
  }

  openTimed = $derived(this.all.filter((s): s is TimedSuggestion => s.kind === "timed" && this.isOpen(s)));
  openUnsized = $derived(this.all.filter((s): s is UnsizedCandidate => s.kind === "unsized" && this.isOpen(s)));

  // Open suggestions with a touch of each kind (filter ignored); kinds with none left out.
  kindCounts = $derived.by((): [TouchKind, number][] => {
    const open = [...this.openTimed, ...this.openUnsized];
    return KINDS.map((k): [TouchKind, number] => [
      k,
      open.filter((s) => s.touches.some((t) => t.kind === k)).length,
    ]).filter(([, n]) => n > 0);
  });

  get totalOpen(): number {
    return this.openTimed.length + this.openUnsized.length;
  }

  // The filter goes back to "all" once nothing of its kind is open.
  fixFilter(): void {
    if (this.filter !== "all" && !this.kindCounts.some(([k]) => k === this.filter)) this.filter = "all";
  }

  pendingSeconds = $derived(this.openTimed.filter(this.passes).reduce((sum, s) => sum + this.effectiveSeconds(s), 0));

  capacity = $derived.by(() => {
    const io = this.io;
    const inView = (w: Worklog) => {
      const d = localDateOfStamp(w.started_at);
      if (!d) return false;
      return io.viewMode === "day" ? d === io.day : d >= io.rangeStart && d <= io.rangeEnd;
    };
    const logged = io.worklogs.filter(inView).reduce((s, w) => s + w.duration_seconds, 0);
    const days = io.viewMode === "day" ? 1 : Math.max(1, weekdaysBetween(io.rangeStart, io.rangeEnd));
    const target = this.deps.dailyTargetHours() * 3600 * days;
    const open = this.openTimed.reduce((s, x) => s + this.effectiveSeconds(x), 0);
    return { logged, pending: this.pendingSeconds, target, deficit: Math.max(0, target - logged - open) };
  });

  // The summary line above the list, or null when nothing open passes the filter.
  summary = $derived.by((): { main: string; candidates: string | null } | null => {
    const timed = this.openTimed.filter(this.passes).length;
    const unsized = this.openUnsized.filter(this.passes).length;
    if (timed + unsized === 0) return null;
    if (timed === 0) return { main: "", candidates: `${plural(unsized, "candidate", "candidates")} to size` };
    const main = `${plural(timed, "suggestion", "suggestions")} · ~${formatDuration(this.pendingSeconds)}`;
    return { main, candidates: unsized > 0 ? `· ${plural(unsized, "candidate", "candidates")}` : null };
  });

  // What one date of the week shows beside its label.
  groupMeta(g: DateGroup): string {
    const timed = g.suggestions.filter(
      (s): s is TimedSuggestion => s.kind === "timed" && this.isOpen(s) && this.passes(s),
    );
    const unsized = g.suggestions.filter((s) => s.kind === "unsized" && this.isOpen(s) && this.passes(s)).length;
    if (timed.length > 0)
      return `${timed.length} · ~${formatDuration(timed.reduce((x, s) => x + this.effectiveSeconds(s), 0))}`;
    if (unsized > 0) return `${unsized} to size`;
    return "all handled";
  }

  // The four parts of one date's list.
  listOf(g: DateGroup) {
    const timed = g.suggestions.filter(
      (s): s is TimedSuggestion => s.kind === "timed" && this.isOpen(s) && this.passes(s),
    );
    const unsized = g.suggestions.filter(
      (s): s is UnsizedCandidate => s.kind === "unsized" && this.isOpen(s) && this.passes(s),
    );
    const bulk = unsized.filter((c) => c.reason === "bulk");
    const collapsed = bulk.length > 5 && !this.bulkExpanded;
    return {
      timed,
      candidates: collapsed ? unsized.filter((c) => c.reason !== "bulk") : unsized,
      bulk: collapsed ? bulk : [],
      hasCandidates: unsized.length > 0,
      done: g.suggestions.filter(this.isDone),
      skipped: g.suggestions.filter(this.isSkipped),
    };
  }

  // The meta text of a done row: what was added here, else the matching worklog.
  doneMeta(s: Suggestion, g: DateGroup): string {
    const h = this.handled[s.uid];
    let start: string;
    let seconds: number;
    if (h?.state === "added") {
      start = h.startedAt;
      seconds = h.durationSeconds;
    } else if (s.kind === "timed") {
      const own = parseStamp(s.started_at);
      const match = g.worklogs.find(
        (w) => w.issue_key === s.issue_key && Math.abs(parseStamp(w.started_at) - own) <= 60_000,
      );
      start = match?.started_at ?? s.started_at;
      seconds = match?.duration_seconds ?? s.duration_seconds;
    } else {
      start = s.seen_at;
      seconds = 0;
    }
    const t = parseStamp(start);
    return `${formatDuration(seconds)} · ${formatClock(t)} → ${formatClock(t + seconds * 1000)}`;
  }

  // ------------------------------------------------------------ previews

  private block(s: TimedSuggestion): SuggestionBlock {
    return {
      ...s,
      started_at: this.effectiveStart(s),
      duration_seconds: this.effectiveSeconds(s),
      issue_summary: this.summaryOf(s.issue_key),
    };
  }

  previewBlocks = $derived.by((): SuggestionBlock[] => {
    if (!this.io.open) return [];
    return this.openTimed
      .filter((s) => this.passes(s) && (this.previewAll || this.pinned[s.uid]))
      .map((s) => this.block(s));
  });

  hoveredBlock = $derived.by((): SuggestionBlock | null => {
    if (!this.io.open || !this.hoveredUid) return null;
    const s = this.openTimed.find((x) => x.uid === this.hoveredUid);
    return s ? this.block(s) : null;
  });

  togglePin(uid: string): void {
    if (this.overlapOpen[uid]) return;
    if (this.pinned[uid]) {
      const { [uid]: _gone, ...rest } = this.pinned;
      this.pinned = rest;
    } else this.pinned = { ...this.pinned, [uid]: true };
  }

  applyGhostEdit(edit: GhostEdit): void {
    if (edit.durationSeconds !== undefined)
      this.lengthOverride = { ...this.lengthOverride, [edit.uid]: edit.durationSeconds };
    if (edit.startedAt !== undefined) this.startOverride = { ...this.startOverride, [edit.uid]: edit.startedAt };
  }

  setLength(uid: string, seconds: number): void {
    this.lengthOverride = { ...this.lengthOverride, [uid]: seconds };
  }

  // ------------------------------------------------------------ toasts

  // The message shown now, if any.
  get toast(): PanelToast | null {
    const m = this.messages.current;
    return m ? { message: m.text, kind: m.kind } : null;
  }

  showToast(message: string, kind: PanelToast["kind"] = "success"): void {
    this.messages.show(message, { kind });
  }

  dispose(): void {
    this.messages.dismiss();
  }

  // ------------------------------------------------------------ adding

  // The card's Add: an overlap opens the choice instead.
  async add(s: TimedSuggestion): Promise<void> {
    if (this.overlapsOf(s).length > 0) {
      this.overlapOpen = { ...this.overlapOpen, [s.uid]: true };
      return;
    }
    const seconds = this.effectiveSeconds(s);
    await this.create(s, this.effectiveStart(s), seconds, `${s.issue_key} · ${formatDuration(seconds)} added`);
  }

  async resolveOverlap(s: TimedSuggestion, choice: "trim" | "force" | "skip"): Promise<void> {
    if (choice === "skip") {
      this.skip(s.uid);
      return;
    }
    if (choice === "force") {
      await this.create(s, this.effectiveStart(s), this.effectiveSeconds(s), `${s.issue_key} added with overlap`);
      return;
    }
    const slot = this.trimSlotOf(s);
    if (!slot) return;
    const seconds = Math.max(60, Math.floor((slot.end - slot.start) / MINUTE_MS) * 60);
    await this.create(s, formatLocalIso(slot.start), seconds, `${s.issue_key} trimmed to ${formatDuration(seconds)}`);
  }

  private async create(s: Suggestion, startedAt: string, seconds: number, toast: string): Promise<void> {
    if (this.handled[s.uid]) return;
    this.addingUid = s.uid;
    try {
      const created = await this.deps.createWorklog(s.issue_key, startedAt, seconds);
      this.markAdded(s.uid, created.id, startedAt, seconds);
      this.hoveredUid = null;
      this.showToast(toast);
      this.deps.onCreated();
    } catch (e) {
      this.showToast(errorText(e), "error");
    } finally {
      this.addingUid = null;
    }
  }

  private markAdded(uid: string, worklogId: number, startedAt: string, durationSeconds: number): void {
    this.handled = { ...this.handled, [uid]: { state: "added", worklogId, startedAt, durationSeconds } };
    if (this.overlapOpen[uid]) {
      const { [uid]: _gone, ...rest } = this.overlapOpen;
      this.overlapOpen = rest;
    }
  }

  skip(uid: string): void {
    this.handled = { ...this.handled, [uid]: { state: "skipped" } };
    const { [uid]: _gone, ...rest } = this.overlapOpen;
    this.overlapOpen = rest;
    this.hoveredUid = null;
  }

  restore(uid: string): void {
    const { [uid]: _gone, ...rest } = this.handled;
    this.handled = rest;
  }

  dismissBulk(candidates: UnsizedCandidate[]): void {
    const next = { ...this.handled };
    for (const c of candidates) next[c.uid] = { state: "skipped" };
    this.handled = next;
  }

  async undo(s: Suggestion): Promise<void> {
    const h = this.handled[s.uid];
    if (h?.state !== "added") return;
    try {
      await this.deps.removeWorklog(h.worklogId);
    } catch (e) {
      this.showToast(errorText(e), "error");
      return;
    }
    this.restore(s.uid);
    this.showToast(`${s.issue_key} removed from calendar`);
    this.deps.onCreated();
  }

  async addAll(): Promise<void> {
    const items = this.openTimed
      .filter(this.passes)
      .map((s) => ({ s, startedAt: this.effectiveStart(s), seconds: this.effectiveSeconds(s) }));
    if (items.length === 0) return;
    this.addingAll = true;
    const working: WorklogLike[] = [...this.io.worklogs];
    let added = 0;
    let undecided = 0;
    try {
      for (const { s, startedAt, seconds } of items) {
        if (!this.isOpen(s)) continue;
        const start = parseStamp(startedAt);
        if (overlapping(start, start + seconds * 1000, working).length > 0) {
          undecided++;
          this.overlapOpen = { ...this.overlapOpen, [s.uid]: true };
          continue;
        }
        try {
          const created = await this.deps.createWorklog(s.issue_key, startedAt, seconds);
          this.markAdded(s.uid, created.id, startedAt, seconds);
          working.push({ issue_key: s.issue_key, started_at: startedAt, duration_seconds: seconds });
          added++;
        } catch (e) {
          this.showToast(errorText(e), "error");
        }
      }
      if (added > 0 || undecided > 0) {
        this.showToast(
          undecided > 0
            ? `${added} added · ${undecided} ${undecided === 1 ? "needs" : "need"} a decision on overlap`
            : added === 1
              ? `${added} entry added to calendar`
              : `${added} entries added to calendar`,
        );
      }
      if (added > 0) this.deps.onCreated();
    } finally {
      this.addingAll = false;
    }
  }

  // ------------------------------------------------------------ sizing

  sizeBy(c: UnsizedCandidate, seconds: number): void {
    const date = localDateOfStamp(c.seen_at) ?? this.io.day;
    const { start, end } = dayBounds(date);
    const occupied: Interval[] = [];
    for (const w of this.io.worklogs) {
      const t = parseStamp(w.started_at);
      if (Number.isFinite(t) && w.duration_seconds > 0) occupied.push({ start: t, end: t + w.duration_seconds * 1000 });
    }
    for (const s of this.openTimed) {
      if (s.uid === c.uid || localDateOfStamp(this.effectiveStart(s)) !== date) continue;
      occupied.push(this.span(s));
    }
    const r = sizeCandidate(c, seconds, start, end, this.now, occupied);
    const { [c.uid]: _n, ...notices } = this.notices;
    const { [c.uid]: _o, ...offers } = this.offers;
    if (r.ok) {
      this.notices = notices;
      this.offers = offers;
      this.sized = { ...this.sized, [c.uid]: { startedAt: r.startedAt, durationSeconds: r.durationSeconds } };
      return;
    }
    let message: string;
    if (r.offer) message = `Longest free stretch this day is ${formatDuration(r.availableSec)}.`;
    else if (r.availableSec > 0) message = "Less than a minute of free time left this day.";
    else message = "This day is fully logged — no free time left for another worklog.";
    this.notices = { ...notices, [c.uid]: { message, offerSeconds: r.offer?.durationSeconds ?? null } };
    this.offers = r.offer ? { ...offers, [c.uid]: r.offer } : offers;
  }

  acceptOffer(uid: string): void {
    const offer = this.offers[uid];
    if (!offer) return;
    const { [uid]: _n, ...notices } = this.notices;
    const { [uid]: _o, ...offers } = this.offers;
    this.notices = notices;
    this.offers = offers;
    this.sized = { ...this.sized, [uid]: offer };
  }
}
