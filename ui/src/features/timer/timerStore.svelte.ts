// The interface's single owner of the active timer. It mirrors the core's
// timer from the answers of its own commands, ticks the elapsed time from the
// clock, keeps the tray in step, and on a stop refreshes the pending figures,
// pushes the new worklog when asked to and moves the issue's Jira status.
import * as core from "../../lib/commands";
import type { TrayTitleParams } from "../../lib/commands/desktop";
import type { StoppedWorklog, TimerState, TrayIconName } from "../../lib/commands/timer";
import { withDbRetry } from "../../lib/dbRetry";
import { errorText } from "../../lib/errors";
import type { IdleStoreImpl } from "../idle/idleStore.svelte";
import type { ReminderStoreImpl } from "../reminders/reminderStore.svelte";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";
import type { TasksStoreImpl } from "../tasks/tasksStore.svelte";
import type { WorklogsStoreImpl } from "../worklogs/worklogsStore.svelte";

export type { StoppedWorklog, TimerState };

export const TICK_MS = 1000;
export const NOTE_SAVE_DELAY_MS = 500;

export interface StopOptions {
  skipAutoTransition?: boolean;
  keepDisplay?: boolean;
}

// One counter per page; it starts at the page's load time so that a reloaded
// page's tray calls still rank above the ones of the page it replaced.
let traySeq = Date.now();

const nothing = (): null => null;

export function elapsedOf(state: TimerState | null, nowMs: number): number {
  if (!state) return 0;
  if (state.is_paused || !state.started_at) return state.prior_segments_secs;
  const started = Date.parse(state.started_at);
  if (Number.isNaN(started)) return state.prior_segments_secs;
  return state.prior_segments_secs + Math.max(0, Math.floor((nowMs - started) / 1000));
}

export interface TimerStoreDeps {
  settings: Pick<
    SettingsStoreImpl,
    | "showTrayTitle"
    | "showTrayIssueKey"
    | "showTrayTime"
    | "showTraySeconds"
    | "autoTransitionOnStartEnabled"
    | "autoTransitionOnStartStatuses"
    | "autoTransitionOnStopEnabled"
    | "autoTransitionOnStopStatuses"
    | "autoPushOnStop"
    | "isConnected"
  >;
  // The timed issue is the task list's active one, and its status follows a transition.
  tasks: Pick<TasksStoreImpl, "setActiveIssue" | "setIssueStatus">;
  // The pending figures change on a pause and a stop; a stop may push the new worklog.
  worklogs: Pick<WorklogsStoreImpl, "refreshPendingAggregate" | "push">;
  // The reminders and idle detection follow the timer, and may stop it.
  reminder: Pick<
    ReminderStoreImpl,
    | "registerTimerCallbacks"
    | "onTimerStart"
    | "onTimerResume"
    | "onTimerStop"
    | "markPendingTransition"
    | "recordKnownStatus"
    | "clearPendingTransition"
  >;
  idle: Pick<
    IdleStoreImpl,
    "registerTimerCallbacks" | "onTimerStart" | "onTimerPause" | "onTimerResume" | "onTimerStop"
  >;
}

// Moves the issue to the first listed status that a transition without
// required fields reaches; failures stay in the console.
export async function tryAutoTransition(
  { reminder, tasks }: Pick<TimerStoreDeps, "reminder" | "tasks">,
  issueKey: string,
  statuses: readonly string[],
): Promise<void> {
  try {
    const transitions = await core.jiraGetTransitions({ issueKey });
    for (const wanted of statuses) {
      const w = wanted.trim().toLowerCase();
      const t = transitions.find((x) => !x.has_required_fields && x.to_status_name.trim().toLowerCase() === w);
      if (!t) continue;
      reminder.markPendingTransition(issueKey);
      try {
        await core.jiraApplyTransition({ issueKey, transitionId: t.id });
        reminder.recordKnownStatus(issueKey, t.to_status_name);
        tasks.setIssueStatus(issueKey, t.to_status_name);
      } finally {
        reminder.clearPendingTransition(issueKey);
      }
      return;
    }
  } catch (e) {
    console.error(`Auto-transition for ${issueKey} failed:`, e);
  }
}

export class TimerStoreImpl {
  private readonly settings: TimerStoreDeps["settings"];
  private readonly tasks: TimerStoreDeps["tasks"];
  private readonly worklogs: TimerStoreDeps["worklogs"];
  private readonly reminder: TimerStoreDeps["reminder"];
  private readonly idle: TimerStoreDeps["idle"];

  constructor(deps: TimerStoreDeps) {
    this.settings = deps.settings;
    this.tasks = deps.tasks;
    this.worklogs = deps.worklogs;
    this.reminder = deps.reminder;
    this.idle = deps.idle;
  }

  current = $state<TimerState | null>(null);
  // Whether the core's timer has been read (or set) yet: until then the page
  // shows nothing of the timer, neither a running one nor "no timer".
  known = $state(false);
  // The core's text when its timer could not be read: the panel shows it and
  // offers to read it again, while the rest of the window goes on.
  readError = $state<string | null>(null);
  issueSummary = $state("");
  elapsedSeconds = $state(0);
  description = $state("");

  intervalId: ReturnType<typeof setInterval> | null = null;
  inFlight = new Map<"pause" | "resume", Promise<void>>();
  stopping: Promise<StoppedWorklog | null> | null = null;
  descriptionTimerId: ReturnType<typeof setTimeout> | null = null;
  callbacksRegistered = false;
  visibilityListenerRegistered = false;
  _showTrayTitle = false;
  _showTrayIssueKey = true;
  _showTrayTime = true;
  _showTraySeconds = true;

  get isRunning(): boolean {
    return this.current !== null && !this.current.is_paused;
  }

  get isPaused(): boolean {
    return this.current !== null && this.current.is_paused;
  }

  trayParams(): TrayTitleParams | null {
    const c = this.current;
    if (!this._showTrayTitle || !c) return null;
    const startedAtMs = !c.is_paused && c.started_at ? Date.parse(c.started_at) : null;
    return {
      issueKey: c.issue_key,
      startedAtMs: startedAtMs !== null && !Number.isNaN(startedAtMs) ? startedAtMs : null,
      priorSegmentsSecs: c.prior_segments_secs,
      showIssueKey: this._showTrayIssueKey,
      showTime: this._showTrayTime,
      showSeconds: this._showTraySeconds,
    };
  }

  private sendTray(iconName: TrayIconName, titleParams: TrayTitleParams | null): Promise<void> {
    return core.timerUpdateTrayState({ iconName, titleParams, seq: ++traySeq }).then(
      () => {},
      (e) => console.error("Tray update failed:", e),
    );
  }

  refreshTray(): void {
    const icon: TrayIconName = !this.current ? "idle" : this.current.is_paused ? "paused" : "working";
    void this.sendTray(icon, this.trayParams());
  }

  updateTraySettings(showTitle: boolean, showIssueKey: boolean, showTime: boolean, showSeconds: boolean): void {
    this._showTrayTitle = showTitle;
    this._showTrayIssueKey = showIssueKey;
    this._showTrayTime = showTime;
    this._showTraySeconds = showSeconds;
    this.refreshTray();
  }

  recalcElapsed(): void {
    this.elapsedSeconds = elapsedOf(this.current, Date.now());
  }

  startTicking(): void {
    this.stopTicking();
    this.intervalId = setInterval(() => this.recalcElapsed(), TICK_MS);
  }

  stopTicking(): void {
    if (this.intervalId !== null) clearInterval(this.intervalId);
    this.intervalId = null;
  }

  private ensureCallbacks(): void {
    if (this.callbacksRegistered) return;
    this.callbacksRegistered = true;
    this.reminder.registerTimerCallbacks(
      () => this.stop({ skipAutoTransition: true }),
      () => this.current?.issue_key ?? null,
      () => this.issueSummary,
    );
    this.idle.registerTimerCallbacks({
      isRunning: () => this.isRunning,
      getIssueKey: () => this.current?.issue_key ?? null,
      stop: () => this.stop(),
      stopAt: (end) => this.stopAt(end),
      split: (end) => this.splitIdle(end),
    });
  }

  private onVisibilityChange = () => {
    if (document.hidden) {
      this.stopTicking();
    } else if (this.isRunning) {
      this.recalcElapsed();
      this.startTicking();
    }
  };

  async init(): Promise<void> {
    this.ensureCallbacks();
    if (!this.visibilityListenerRegistered) {
      this.visibilityListenerRegistered = true;
      document.addEventListener("visibilitychange", this.onVisibilityChange);
    }
    this._showTrayTitle = this.settings.showTrayTitle;
    this._showTrayIssueKey = this.settings.showTrayIssueKey;
    this._showTrayTime = this.settings.showTrayTime;
    this._showTraySeconds = this.settings.showTraySeconds;

    await this.readState();
  }

  // Reads the core's timer; a failure is kept for the panel, never thrown, so
  // that the window's start-up goes on without it.
  async readState(): Promise<void> {
    this.readError = null;
    let state: TimerState | null;
    try {
      state = await core.timerGetState();
    } catch (e) {
      console.error("Reading the timer failed:", e);
      // A timer started meanwhile is known from its own answer.
      if (!this.known) this.readError = errorText(e);
      return;
    }
    this.known = true;
    if (!state) return;
    this.current = state;
    this.description = state.description;
    this.tasks.setActiveIssue(state.issue_key, { spotlight: false });
    this.recalcElapsed();
    if (state.is_paused) {
      void this.sendTray("paused", this.trayParams());
    } else {
      if (!document.hidden) this.startTicking();
      void this.sendTray("working", this.trayParams());
      this.idle.onTimerStart();
    }
  }

  async start(issueKey: string, summary: string): Promise<void> {
    const hadTimer = this.current !== null;
    if (hadTimer) await this.stop({ skipAutoTransition: true, keepDisplay: true });
    try {
      this.current = await withDbRetry(() => core.timerStart({ issueKey }));
      this.known = true;
      this.readError = null;
    } catch (e) {
      if (hadTimer) await this.clearDisplay();
      throw e;
    }
    this.tasks.setActiveIssue(issueKey);
    this.issueSummary = summary;
    this.elapsedSeconds = 0;
    this.description = "";
    this.startTicking();
    void this.sendTray("working", this.trayParams());
    this.reminder.onTimerStart(issueKey);
    this.idle.onTimerStart();
    if (this.settings.autoTransitionOnStartEnabled) {
      void tryAutoTransition(
        { reminder: this.reminder, tasks: this.tasks },
        issueKey,
        this.settings.autoTransitionOnStartStatuses,
      );
    }
  }

  private singleFlight(key: "pause" | "resume", run: () => Promise<void>): Promise<void> {
    const running = this.inFlight.get(key);
    if (running) return running;
    const p = run().finally(() => this.inFlight.delete(key));
    this.inFlight.set(key, p);
    return p;
  }

  pause(): Promise<void> {
    return this.singleFlight("pause", async () => {
      this.current = await withDbRetry(() => core.timerPause());
      this.stopTicking();
      this.recalcElapsed();
      void this.sendTray("paused", this.trayParams());
      this.idle.onTimerPause();
      void this.worklogs.refreshPendingAggregate();
    });
  }

  resume(): Promise<void> {
    return this.singleFlight("resume", async () => {
      this.current = await withDbRetry(() => core.timerResume());
      this.startTicking();
      void this.sendTray("working", this.trayParams());
      this.reminder.onTimerResume();
      this.idle.onTimerResume();
    });
  }

  togglePause(): Promise<void> {
    const running = this.inFlight.get("pause") ?? this.inFlight.get("resume");
    if (running) return running;
    if (this.isRunning) return this.pause();
    if (this.isPaused) return this.resume();
    return Promise.resolve();
  }

  stop(options: StopOptions = {}): Promise<StoppedWorklog | null> {
    return this.stopWith(() => core.timerStop(), options);
  }

  stopAt(end: string, options: StopOptions = {}): Promise<StoppedWorklog | null> {
    return this.stopWith(() => core.timerStopAt({ end }), options);
  }

  // One stop at a time: a stop asked for while another runs (a double click,
  // the status watch's own stop) waits for it and does nothing itself. It
  // shares that stop's failure, so no caller takes a stop that failed for one
  // that worked while the timer still runs.
  private stopWith(
    command: () => Promise<StoppedWorklog | null>,
    options: StopOptions,
  ): Promise<StoppedWorklog | null> {
    if (this.stopping) return this.stopping.then(nothing);
    if (!this.current) return Promise.resolve(null);
    const issueKey = this.current.issue_key;
    const run = this.runStop(issueKey, command, options).finally(() => (this.stopping = null));
    this.stopping = run;
    return run;
  }

  private async runStop(
    issueKey: string,
    command: () => Promise<StoppedWorklog | null>,
    options: StopOptions,
  ): Promise<StoppedWorklog | null> {
    // The note must reach the core first, so the stopped worklog carries it.
    await this.flushPendingDescription();
    const worklog = await withDbRetry(command);
    if (!options.keepDisplay) {
      this.resetDisplay();
      await this.sendTray("idle", null);
    }
    this.reminder.onTimerStop();
    this.idle.onTimerStop();
    if (!options.skipAutoTransition && this.settings.autoTransitionOnStopEnabled) {
      void tryAutoTransition(
        { reminder: this.reminder, tasks: this.tasks },
        issueKey,
        this.settings.autoTransitionOnStopStatuses,
      );
    }
    if (worklog) {
      await this.worklogs.refreshPendingAggregate();
      if (this.settings.autoPushOnStop && this.settings.isConnected) {
        this.worklogs
          .push(worklog.id, { issueKey: worklog.issue_key, seconds: worklog.duration_seconds })
          .catch((e) => {
            console.error("Auto-push after stop failed:", e);
            void this.worklogs.refreshPendingAggregate();
          });
      }
    }
    if (!options.keepDisplay) this.tasks.setActiveIssue(null);
    return worklog;
  }

  async splitIdle(end: string): Promise<void> {
    if (!this.isRunning) return;
    this.current = await withDbRetry(() => core.timerSplitIdle({ end }));
    this.recalcElapsed();
    this.refreshTray();
    void this.worklogs.refreshPendingAggregate();
  }

  private resetDisplay(): void {
    this.known = true;
    this.readError = null;
    this.current = null;
    this.issueSummary = "";
    this.elapsedSeconds = 0;
    this.description = "";
    this.stopTicking();
    if (this.descriptionTimerId !== null) clearTimeout(this.descriptionTimerId);
    this.descriptionTimerId = null;
  }

  async clearDisplay(): Promise<void> {
    this.resetDisplay();
    this.tasks.setActiveIssue(null);
    await this.sendTray("idle", null);
  }

  updateDescription(text: string): void {
    this.description = text;
    if (this.descriptionTimerId !== null) clearTimeout(this.descriptionTimerId);
    this.descriptionTimerId = setTimeout(() => {
      this.descriptionTimerId = null;
      core.timerUpdateDescription({ description: this.description }).catch((e) => {
        console.error("Failed to save timer description:", e);
      });
    }, NOTE_SAVE_DELAY_MS);
  }

  async flushPendingDescription(): Promise<void> {
    if (this.descriptionTimerId === null) return;
    clearTimeout(this.descriptionTimerId);
    this.descriptionTimerId = null;
    try {
      await core.timerUpdateDescription({ description: this.description });
    } catch (e) {
      console.error("Failed to save timer description:", e);
    }
  }
}
