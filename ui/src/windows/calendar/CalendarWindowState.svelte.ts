// The calendar window's state: the period and layout, the worklogs in view
// (the user's own or other people's), the filters, the meetings being
// decided, the dialogs, the passing message, the Jira import and push, and the
// Recent work panel beside the page with what it shares with it. The page
// (CalendarWindow.svelte) only lays it out.
//
// It is built while the page starts: its effects belong to the page and end
// with it; `mount` and `dispose` follow the page's own life.
import { tick, untrack } from "svelte";
import { batchToast, runBatch, type BatchItem } from "../../features/calendar/batch";
import {
  daysOf,
  lastDrawnDay,
  fromExternal,
  fromLocal,
  importSummaryText,
  localRfc3339,
  reportText,
  stepMonth,
  suggestionGhost,
  type CalendarBlock,
} from "../../features/calendar/calendarBlocks";
import { addDays, middayOf, monthOf, toIsoDate, weekOf } from "../../lib/dates";
import type { CalendarStoreImpl } from "../../features/calendar/calendarStore.svelte";
import { autoLogTarget, groupByDay, ignoredToast, type PickedTask } from "../../features/calendar/matcher";
import { RangeSyncQueue } from "../../features/recent-work/engine";
import {
  RecentWorkPanel,
  type GhostPreview,
  type PanelIO,
  type SuggestionBlock,
  type ViewMode,
} from "../../features/recent-work/panel.svelte";
import type { SettingsStoreImpl } from "../../features/settings/settingsStore.svelte";
import { buildWorklogCsv, defaultCsvColumns, type CsvColumnSet } from "../../features/worklogs/breakdown";
import type { WorklogsStoreImpl } from "../../features/worklogs/worklogsStore.svelte";
import { currentWindow, listen, openUrl, type Unlisten } from "../../lib/bridge";
import * as core from "../../lib/commands";
import type { CalendarEventView, MeetingIssueSource } from "../../lib/commands/calendarEvents";
import type { ExternalWorklog, JiraUserHit, WorklogsIncomplete } from "../../lib/commands/calendarWindow";
import type { ImportSummary } from "../../lib/commands/jira";
import type { Worklog } from "../../lib/commands/worklogs";
import { copyText } from "../../lib/clipboard";
import { errorText } from "../../lib/errors";
import { issueBrowseUrl } from "../../lib/jira";
import type { Box } from "../../lib/placement";
import { followThemeChanges } from "../../lib/theme";
import { Toast } from "../../lib/toast.svelte";

export interface CalendarWindowDeps {
  calendar: CalendarStoreImpl;
  settings: SettingsStoreImpl;
  worklogs: Pick<WorklogsStoreImpl, "pushAllRange" | "remove" | "create">;
}

export type Layout = "calendar" | "timesheet";
export type Preset = "week" | "month";
export type StatusFilter = "all" | "pending" | "synced" | "error";
export type UserMode = "me" | "all" | "user";

// The page's width below which the header folds its less used actions into a menu.
const NARROW_PX = 960;
const PANEL_PX = 380;

// "3 Mar": a day of the period's label.
export function dayLabel(d: string): string {
  const date = middayOf(d);
  return `${date.getDate()} ${date.toLocaleDateString(undefined, { month: "short" })}`;
}

// The same day of the month before or after, or that month's last day.
export function shiftMonth(day: string, dir: -1 | 1): string {
  const d = middayOf(day);
  const target = new Date(d.getFullYear(), d.getMonth() + dir, 1, 12);
  const last = new Date(target.getFullYear(), target.getMonth() + 1, 0, 12).getDate();
  target.setDate(Math.min(d.getDate(), last));
  return toIsoDate(target);
}

// What the page and the Recent work panel share. The worklogs are replaced
// whole, never changed in place, so they are not made deeply reactive.
class SharedView implements PanelIO {
  open = $state(false);
  day = $state("");
  rangeStart = $state("");
  rangeEnd = $state("");
  viewMode = $state<ViewMode>("day");
  worklogs = $state.raw<Worklog[]>([]);
  ghostPreview = $state.raw<GhostPreview | null>(null);

  constructor(day: string) {
    this.day = day;
  }
}

export class CalendarWindowState {
  readonly today = toIsoDate(new Date());

  layout = $state<Layout>("calendar");
  preset = $state<Preset>("week");
  from = $state("");
  to = $state("");
  loading = $state(false);
  loadError = $state("");
  syncing = $state(false);
  pushing = $state(false);
  now = $state(Date.now());
  picks = $state<Record<number, PickedTask>>({});
  popover = $state<{ event: CalendarEventView; anchor: Box } | null>(null);
  batch = $state<{ items: BatchItem[]; running: boolean; finished: boolean } | null>(null);
  report = $state<{ csv: boolean; text: string; copied: boolean } | null>(null);
  moreOpen = $state(false);
  editing = $state<Worklog | null>(null);
  createAt = $state<{ day: string; time: string } | null>(null);
  headerWidth = $state(1200);
  // The export defaults of the worklog report, without the author column.
  csvColumns = $state<CsvColumnSet>({ ...defaultCsvColumns(), author: false });
  readonly toast = new Toast({ ms: 5000 });

  // Filters and other people's worklogs.
  taskFilter = $state<string[]>([]);
  statusFilter = $state<StatusFilter>("all");
  userMode = $state<UserMode>("me");
  chosenUser = $state<JiraUserHit | null>(null);
  externalList = $state.raw<ExternalWorklog[]>([]);
  externalLoading = $state(false);
  externalError = $state("");
  // What Jira's answer of other people's worklogs lacks; null when it is complete.
  externalIncomplete = $state<WorklogsIncomplete | null>(null);
  extraSummaries = $state<Record<string, string>>({});

  // What the page and the Recent work panel both look at: the user's worklogs
  // in view, whether the panel is open, its day, week and view, and the
  // suggestion being dragged on the timeline.
  readonly shared: SharedView;
  readonly panel: RecentWorkPanel;
  // A suggestion card the timeline asks the panel to bring into view.
  scrollRequest = $state<{ uid: string } | null>(null);

  external = $derived(this.userMode !== "me");
  // The last day drawn, the end of the range the window reads, imports,
  // pushes and reports: the To field's date, or earlier for a range longer
  // than the window draws.
  lastDay = $derived(lastDrawnDay(this.from, this.to));
  days = $derived(daysOf(this.from, this.lastDay));
  blocks = $derived.by<CalendarBlock[]>(() => {
    const inFilter = (key: string) => this.taskFilter.length === 0 || this.taskFilter.includes(key);
    if (this.external) return this.externalList.filter((w) => inFilter(w.issue_key)).map(fromExternal);
    return this.shared.worklogs
      .filter((w) => inFilter(w.issue_key) && (this.statusFilter === "all" || w.sync_status === this.statusFilter))
      .map(fromLocal);
  });
  pendingCount = $derived.by(() => this.shared.worklogs.filter((w) => w.sync_status === "pending").length);
  summaries = $derived.by(() => {
    const m = new Map<string, string>();
    const add = (k: string, s: string | null | undefined) => {
      if (s && !m.has(k)) m.set(k, s);
    };
    for (const w of this.shared.worklogs) add(w.issue_key, w.issue_summary);
    for (const w of this.externalList) add(w.issue_key, w.issue_summary);
    for (const [k, s] of Object.entries(this.extraSummaries)) add(k, s);
    return m;
  });
  filterKeys = $derived.by(() =>
    [...new Set((this.external ? this.externalList : this.shared.worklogs).map((w) => w.issue_key))].sort(),
  );
  meetingsByDay = $derived.by(() =>
    this.external ? new Map<string, CalendarEventView[]>() : groupByDay(this.calendar.events),
  );
  // The meetings in view that a task is matched to, ready to log together.
  candidates = $derived.by(() => {
    const out: BatchItem[] = [];
    for (const d of this.days) {
      for (const e of this.meetingsByDay.get(d) ?? []) {
        const target = autoLogTarget(e, this.picks[e.id] ?? null, this.calendar.suggestionFor(e), this.now);
        if (target) out.push({ event: e, target, status: "pending", error: "" });
      }
    }
    return out;
  });
  narrow = $derived.by(() => this.headerWidth - (this.shared.open ? PANEL_PX : 0) <= NARROW_PX);
  hoveredBlock = $derived.by<SuggestionBlock | null>(() => this.panel.hoveredBlock);
  // The panel's suggestions drawn as ghosts on the timeline, one per uid.
  ghosts = $derived.by<CalendarBlock[]>(() => {
    if (this.external) return [];
    const out = new Map<string, CalendarBlock>();
    const hovered = this.hoveredBlock;
    const preview = this.panel.previewBlocks;
    for (const s of hovered ? [...preview, hovered] : preview) {
      out.set(
        s.uid,
        suggestionGhost({ ...s, issue_summary: s.issue_summary ?? this.summaries.get(s.issue_key) ?? null }),
      );
    }
    return [...out.values()];
  });

  private readonly calendar: CalendarStoreImpl;
  private readonly settings: SettingsStoreImpl;
  private readonly worklogs: CalendarWindowDeps["worklogs"];
  // The settings are read once, from the start: whether Jira is connected is
  // known only then, so the opening import waits for them.
  private readonly settingsReady: Promise<void>;
  private readonly queue: RangeSyncQueue<ImportSummary>;
  private reloadSeq = 0;
  private externalSeq = 0;
  private firstImport = true;
  private firstRange: Promise<void> | null = null;
  private readonly unlisteners: Unlisten[] = [];
  private closed = false;
  private readonly clock: ReturnType<typeof setInterval>;

  constructor(deps: CalendarWindowDeps) {
    this.calendar = deps.calendar;
    this.settings = deps.settings;
    this.worklogs = deps.worklogs;
    const week = weekOf(this.today);
    this.from = week.from;
    this.to = week.to;

    this.shared = new SharedView(this.today);
    this.panel = new RecentWorkPanel(this.shared, {
      fetchTouches: (from, to) => core.jiraFetchRecentTouches({ from, to }),
      createWorklog: (key, start, seconds) => this.worklogs.create(key, start, seconds, ""),
      removeWorklog: (id) => this.worklogs.remove(id),
      getSetting: (key) => core.settingsGet({ key }),
      setSetting: async (key, value) => void (await core.settingsSet({ key, value })),
      now: () => Date.now(),
      dailyTargetHours: () => this.settings.dailyTargetHours,
      onCreated: () => void this.reload(),
    });

    this.settingsReady = this.settings.init().catch((e) => console.error("Failed to initialise settings:", e));
    this.queue = new RangeSyncQueue<ImportSummary>({
      debounceMs: 400,
      canRun: async (t) => {
        if (t.manual) return true;
        await this.settingsReady;
        return this.settings.isConnected && this.userMode === "me";
      },
      importRange: (start, end) => core.jiraImportWorklogsRange({ dateFrom: start, dateTo: end }),
      onResult: (r, t) => {
        void this.reload();
        if (t.start !== this.from || t.end !== this.lastDay) return;
        const changed = r.imported + r.updated + r.deleted > 0;
        if (t.manual || changed) this.toast.show(importSummaryText(r));
        else if (r.warnings.length > 0) console.warn("Calendar auto-sync:", r.warnings);
      },
      onError: (e, t) => {
        if (t.manual) this.toast.show(`Sync failed: ${errorText(e)}`);
        else console.warn("Calendar auto-sync failed:", e);
      },
      onBusyChange: (b) => (this.syncing = b),
    });
    this.clock = setInterval(() => (this.now = Date.now()), 60_000);

    this.followPanel();
    this.followPeriod();
    this.followMeetings();
    this.followReport();
    this.runPanel();
  }

  // ------------------------------------------------------------ effects

  // While the panel is open the page shows what it looks at.
  private followPanel(): void {
    $effect(() => {
      const io = this.shared;
      if (!io.open) return;
      if (io.viewMode === "day") {
        const d = io.day;
        if (d && (d < this.from || d > this.lastDay))
          untrack(() => this.setRange(this.preset === "month" ? monthOf(d) : weekOf(d)));
      } else {
        const rs = io.rangeStart;
        const re = io.rangeEnd;
        if (rs && re && (rs !== this.from || re !== this.to)) untrack(() => this.setRange({ from: rs, to: re }));
      }
    });
  }

  // Each new period is imported from Jira (the first at once) and its meetings loaded.
  private followPeriod(): void {
    $effect(() => {
      const f = this.from;
      const t = this.lastDay;
      if (!f || !t || f > t) return;
      untrack(() => {
        this.queue.request(f, t, { immediate: this.firstImport });
        this.firstImport = false;
        const loaded = this.calendar.loadRange(f, t);
        this.firstRange ??= loaded;
      });
    });
  }

  // Picks and the popover follow the meetings that are still undecided.
  private followMeetings(): void {
    $effect(() => {
      const ids = new Set(this.calendar.events.map((e) => e.id));
      untrack(() => {
        if (this.popover && !ids.has(this.popover.event.id)) this.popover = null;
        const kept = Object.fromEntries(Object.entries(this.picks).filter(([id]) => ids.has(Number(id))));
        if (Object.keys(kept).length !== Object.keys(this.picks).length) this.picks = kept;
      });
    });
  }

  // The open report's text follows the blocks and the chosen form.
  private followReport(): void {
    $effect(() => {
      if (!this.report) return;
      const t = this.report.csv
        ? buildWorklogCsv(this.blocks, { ...this.csvColumns, author: false }, this.settings.jiraBrowseBaseUrl)
        : reportText(this.blocks);
      untrack(() => {
        if (this.report) this.report.text = t;
      });
    });
  }

  // The Recent work panel loads what it looks at and keeps its choices in step.
  private runPanel(): void {
    const panel = this.panel;
    const io = this.shared;
    // A week is always at hand.
    $effect(() => {
      if (!io.rangeStart) untrack(() => panel.ensureRange());
    });
    // Load whenever the view or its dates change while open.
    $effect(() => {
      void [io.open, io.viewMode, io.day, io.rangeStart, io.rangeEnd];
      if (panel.canLoad) untrack(() => void panel.load());
    });
    // A new day, week or view forgets the choices made for the old one.
    let firstView = true;
    $effect(() => {
      void [io.day, io.rangeStart, io.viewMode];
      if (firstView) {
        firstView = false;
        return;
      }
      untrack(() => panel.resetView());
    });
    // Worklogs deleted elsewhere give their suggestions back.
    $effect(() => {
      void io.worklogs;
      untrack(() => panel.reconcileDeleted());
    });
    // The current time moves on while the panel is open.
    $effect(() => {
      if (!io.open) return;
      untrack(() => panel.tick());
      const id = setInterval(() => panel.tick(), 60_000);
      return () => clearInterval(id);
    });
    $effect(() => {
      void panel.kindCounts;
      untrack(() => panel.fixFilter());
    });
  }

  // ------------------------------------------------------------ lifecycle

  async mount(): Promise<void> {
    void this.panel.readSettings();
    await this.settingsReady;
    void this.calendar.init();
    markFirstPaint(Promise.all([this.reload(), this.firstRange ?? Promise.resolve()]));
    this.keep(
      currentWindow().onFocusChanged((focused) => {
        if (!focused) return;
        if (!this.syncing && !this.pushing) void this.reload();
        if (this.from && this.to && this.from <= this.to) void this.calendar.loadRange(this.from, this.lastDay);
      }),
    );
    this.keep(
      listen<{ refreshCalendar?: boolean }>("settings-changed", (e) => {
        if (e.payload?.refreshCalendar) void this.calendar.reload();
      }),
    );
    const stopTheme = followThemeChanges(this.settings);
    if (this.closed) stopTheme();
    else this.unlisteners.push(stopTheme);
  }

  dispose(): void {
    this.closed = true;
    for (const u of this.unlisteners) u();
    this.queue.dispose();
    this.panel.dispose();
    clearInterval(this.clock);
    this.toast.dismiss();
  }

  private keep(p: Promise<Unlisten>): void {
    p.then((u) => (this.closed ? u() : this.unlisteners.push(u))).catch((e) => console.error("Failed to listen:", e));
  }

  // ------------------------------------------------------------ loading

  async reload(): Promise<void> {
    const seq = ++this.reloadSeq;
    this.loading = true;
    this.loadError = "";
    try {
      const list = await core.getWorklogs({ filter: { date_from: this.from, date_to: this.lastDay } });
      if (seq === this.reloadSeq) this.shared.worklogs = list;
    } catch (e) {
      if (seq === this.reloadSeq) this.loadError = errorText(e);
    } finally {
      if (seq === this.reloadSeq) this.loading = false;
    }
    if (seq === this.reloadSeq && this.external) await this.loadExternal();
  }

  // Other people's worklogs: the user or the tasks may change while Jira
  // answers, so only the newest request's answer (or failure) is shown.
  async loadExternal(): Promise<void> {
    const seq = ++this.externalSeq;
    const user = this.chosenUser;
    const asked =
      (this.userMode === "user" && user !== null) || (this.userMode === "all" && this.taskFilter.length > 0);
    if (!asked) {
      this.externalLoading = false;
      return;
    }
    this.externalLoading = true;
    this.externalError = "";
    this.externalIncomplete = null;
    try {
      const answer =
        this.userMode === "all"
          ? await core.jiraFetchIssueWorklogs({
              issueKeys: [...this.taskFilter],
              dateFrom: this.from,
              dateTo: this.lastDay,
            })
          : await core.jiraFetchUserWorklogs({
              accountId: user!.accountId,
              authorName: user!.displayName,
              dateFrom: this.from,
              dateTo: this.lastDay,
            });
      if (seq !== this.externalSeq) return;
      this.externalList = answer.worklogs;
      this.externalIncomplete = answer.incomplete ?? null;
    } catch (e) {
      if (seq !== this.externalSeq) return;
      this.externalError = errorText(e);
      this.externalList = [];
    } finally {
      if (seq === this.externalSeq) this.externalLoading = false;
    }
  }

  clearExternal(): void {
    this.externalSeq++;
    this.externalLoading = false;
    this.externalList = [];
    this.externalError = "";
    this.externalIncomplete = null;
  }

  // ------------------------------------------------------------ the period

  setRange(r: { from: string; to: string }): void {
    this.from = r.from;
    this.to = r.to;
    void this.reload();
  }

  choosePreset(preset: Preset): void {
    this.preset = preset;
    this.setRange(preset === "month" ? monthOf(this.today) : weekOf(this.today));
  }

  step(dir: -1 | 1): void {
    const io = this.shared;
    const byMonth = this.preset === "month" && !(io.open && io.viewMode === "range");
    const next = byMonth
      ? stepMonth(this.from, dir)
      : { from: addDays(this.from, 7 * dir), to: addDays(this.to, 7 * dir) };
    if (io.open) {
      if (io.viewMode === "range") {
        io.rangeStart = next.from;
        io.rangeEnd = next.to;
      } else {
        const moved = byMonth ? shiftMonth(io.day, dir) : addDays(io.day, 7 * dir);
        io.day = moved < next.from ? next.from : moved > next.to ? next.to : moved;
      }
    }
    this.setRange(next);
  }

  syncNow(): void {
    this.queue.request(this.from, this.lastDay, { manual: true, immediate: true });
  }

  togglePanel(): void {
    const io = this.shared;
    if (io.open) {
      io.open = false;
      return;
    }
    const days = this.days;
    const d =
      this.from <= this.today && this.today <= this.lastDay
        ? this.today
        : (days[Math.floor((days.length - 1) / 2)] ?? this.today);
    const w = weekOf(d);
    io.day = d;
    io.rangeStart = w.from;
    io.rangeEnd = w.to;
    io.open = true;
  }

  async push(): Promise<void> {
    this.pushing = true;
    let result: Awaited<ReturnType<WorklogsStoreImpl["pushAllRange"]>> | null = null;
    let error: unknown = null;
    try {
      result = await this.worklogs.pushAllRange(this.from, this.lastDay);
    } catch (e) {
      error = e;
    }
    await this.reload();
    this.pushing = false;
    if (result)
      this.toast.show(
        `Pushed ${result.success}/${result.total}${result.failed > 0 ? `, ${result.failed} failed` : ""}`,
      );
    else this.toast.show(errorText(error) || "Push failed");
  }

  // ------------------------------------------------------------ worklog edits from the layouts

  async moveWorklog(w: Worklog, change: { startedAt?: string; durationSeconds?: number }): Promise<void> {
    const before = this.shared.worklogs;
    this.shared.worklogs = before.map((x) =>
      x.id === w.id
        ? {
            ...x,
            started_at: change.startedAt ?? x.started_at,
            duration_seconds: change.durationSeconds ?? x.duration_seconds,
          }
        : x,
    );
    try {
      if (w.sync_status === "synced") await core.jiraUpdateWorklog({ worklogId: w.id, ...change });
      else await core.updateWorklog({ id: w.id, ...change });
      await this.reload();
    } catch (e) {
      this.shared.worklogs = before;
      this.toast.show(`Failed to update worklog: ${errorText(e)}`);
    }
  }

  async copyWorklog(w: Worklog, startedAt: string): Promise<void> {
    try {
      await core.createWorklog({
        issueKey: w.issue_key,
        startedAt,
        durationSeconds: w.duration_seconds,
        description: w.description ?? "",
      });
      await this.reload();
    } catch (e) {
      this.toast.show(`Failed to copy worklog: ${errorText(e)}`);
    }
  }

  async createInCell(issueKey: string, day: string, seconds: number): Promise<void> {
    const [y, m, d] = day.split("-").map(Number);
    await core.createWorklog({
      issueKey,
      startedAt: localRfc3339(new Date(y, m - 1, d, 9).getTime()),
      durationSeconds: seconds,
      description: "",
    });
    await this.reload();
  }

  async setLength(w: Worklog, seconds: number): Promise<void> {
    if (w.sync_status === "synced")
      await core.jiraUpdateWorklog({ worklogId: w.id, durationSeconds: seconds, startedAt: w.started_at });
    else await core.updateWorklog({ id: w.id, durationSeconds: seconds, startedAt: w.started_at });
    await this.reload();
  }

  async deleteWorklog(w: Worklog): Promise<void> {
    await this.worklogs.remove(w.id);
    await this.reload();
  }

  openIssue(key: string): void {
    const url = issueBrowseUrl(this.settings.jiraBrowseBaseUrl, key);
    if (!this.settings.jiraBaseUrl || !url) return;
    openUrl(url).catch((e) => console.error("Failed to open issue:", e));
  }

  // ------------------------------------------------------------ meetings

  async logMeeting(e: CalendarEventView, issueKey: string, source: MeetingIssueSource): Promise<void> {
    try {
      await this.calendar.logEvent(e, issueKey, source, source === "manual");
    } catch (err) {
      this.toast.show(`Couldn't log the meeting: ${errorText(err)}`);
      throw err;
    }
    this.forgetPick(e);
    await this.reload();
  }

  async ignoreMeeting(e: CalendarEventView, series: boolean): Promise<void> {
    let receipt;
    try {
      receipt = await this.calendar.ignoreEvent(e, series);
    } catch (err) {
      this.toast.show(`Couldn't ignore the meeting: ${errorText(err)}`);
      throw err;
    }
    this.forgetPick(e);
    this.toast.show(ignoredToast(e, series), {
      action: {
        label: "Undo",
        run: () =>
          void this.calendar
            .undoIgnore(receipt)
            .catch((err) => this.toast.show(`Couldn't bring the meeting back: ${errorText(err)}`)),
      },
      ms: 6000,
    });
  }

  pick(e: CalendarEventView, task: PickedTask): void {
    this.picks = { ...this.picks, [e.id]: task };
  }

  // A decided meeting drops its pick and, when open, its popover.
  private forgetPick(e: CalendarEventView): void {
    const { [e.id]: _gone, ...rest } = this.picks;
    this.picks = rest;
    if (this.popover?.event.id === e.id) this.popover = null;
  }

  openBatch(): void {
    this.moreOpen = false;
    this.popover = null;
    this.batch = { items: this.candidates.map((c) => ({ ...c })), running: false, finished: false };
  }

  closeBatch(): void {
    if (!this.batch?.running) this.batch = null;
  }

  async runBatch(): Promise<void> {
    const b = this.batch;
    if (!b) return;
    b.running = true;
    const result = await runBatch(
      b.items,
      async (item) => {
        await this.calendar.logEvent(item.event, item.target.issue_key, item.target.source, item.target.remember);
        const { [item.event.id]: _gone, ...rest } = this.picks;
        this.picks = rest;
      },
      () => (b.items = [...b.items]),
    );
    b.running = false;
    b.finished = true;
    await this.reload();
    if (result.failed === 0 && this.batch === b) this.batch = null;
    this.toast.show(batchToast(result));
  }

  // ------------------------------------------------------------ report

  openReport(): void {
    this.moreOpen = false;
    this.report = { csv: false, text: "", copied: false };
  }

  copyReport(): void {
    const r = this.report;
    if (!r) return;
    copyText(r.text).then(
      () => {
        r.copied = true;
        setTimeout(() => (r.copied = false), 2000);
      },
      (e) => this.toast.show(`Copy failed: ${errorText(e)}`),
    );
  }

  async saveReport(): Promise<void> {
    if (!this.report) return;
    try {
      await core.saveTextFile({
        content: this.report.text,
        defaultName: `report-${this.from}_${this.lastDay}.csv`,
        filterName: "CSV",
        filterExt: "csv",
      });
    } catch (e) {
      this.toast.show(`Save failed: ${errorText(e)}`);
    }
  }
}

// Marks for the opening benchmark: the first worklogs and meetings have
// arrived, then the frame that shows them has been drawn.
function markFirstPaint(data: Promise<unknown>): void {
  void data.then(async () => {
    performance.mark("calendar-data");
    await tick();
    requestAnimationFrame(() => setTimeout(() => performance.mark("calendar-painted"), 0));
  });
}
