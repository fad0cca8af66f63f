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

// The tray's updates are numbered by one counter per page, and the core
// applies only a number above every one it applied before. A page's numbers
// start low (never from the clock, which may be moved back): the core answers
// an update it did not apply with the last number it applied, and the page
// sends its newest state again above that number.
let traySeq = 0;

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
  // The note saves sent and not answered yet, one after the other.
  noteSaving: Promise<void> | null = null;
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

  private async sendTray(iconName: TrayIconName, titleParams: TrayTitleParams | null): Promise<void> {
    // Twice at most: the second number lies above every one the core applied.
    for (let attempt = 0; attempt < 2; attempt++) {
      const seq = ++traySeq;
      let answer;
      try {
        answer = await core.timerUpdateTrayState({ iconName, titleParams, seq });
      } catch (e) {
        console.error("Tray update failed:", e);
        return;
      }
      if (!answer || answer.applied) return;
      // A later update of this page carries a newer state: it stands for this one.
      if (seq !== traySeq) return;
      traySeq = Math.max(traySeq, answer.seq);
    }
    console.error("Tray update not applied: another page's updates keep ranking above this one's.");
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
    else await this.flushPendingDescription();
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
      await this.flushPendingDescription();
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
      await this.flushPendingDescription();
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
    // A timer that could not be read is stopped all the same: the core keeps
    // what it can read of it as an "error" worklog and clears it.
    if (!this.current && this.readError === null) return Promise.resolve(null);
    const issueKey = this.current?.issue_key ?? null;
    const run = this.runStop(issueKey, command, options).finally(() => (this.stopping = null));
    this.stopping = run;
    return run;
  }

  private async runStop(
    issueKey: string | null,
    command: () => Promise<StoppedWorklog | null>,
    options: StopOptions,
  ): Promise<StoppedWorklog | null> {
    // The note must reach the core first, so the stopped worklog carries it
    // (a save already on its way included): one that came after the stop
    // would be refused, as the timer it names is gone.
    await this.flushPendingDescription();
    const worklog = await withDbRetry(command);
    if (!options.keepDisplay) {
      this.resetDisplay();
      await this.sendTray("idle", null);
    }
    this.reminder.onTimerStop();
    this.idle.onTimerStop();
    if (issueKey !== null && !options.skipAutoTransition && this.settings.autoTransitionOnStopEnabled) {
      void tryAutoTransition(
        { reminder: this.reminder, tasks: this.tasks },
        issueKey,
        this.settings.autoTransitionOnStopStatuses,
      );
    }
    if (worklog) {
      await this.worklogs.refreshPendingAggregate();
      // The worklog of an unreadable timer waits to be mended, never pushed as it is.
      if (issueKey !== null && this.settings.autoPushOnStop && this.settings.isConnected) {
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
    await this.flushPendingDescription();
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
      this.saveNote();
    }, NOTE_SAVE_DELAY_MS);
  }

  // Sends the note for the timer on screen, naming it (its issue and its
  // running segment's start), after the saves already on their way.
  private saveNote(): void {
    const timer = this.current;
    if (!timer) return;
    const args = {
      description: this.description,
      issueKey: timer.issue_key,
      startedAt: timer.is_paused ? null : timer.started_at,
    };
    const saving: Promise<void> = (this.noteSaving ?? Promise.resolve())
      .then(() => core.timerUpdateDescription(args))
      .then(
        () => {},
        (e) => console.error("Failed to save timer description:", e),
      )
      .finally(() => {
        if (this.noteSaving === saving) this.noteSaving = null;
      });
    this.noteSaving = saving;
  }

  // Sends a pending note at once and waits for every note save on its way,
  // so a stop, a pause or a switch that follows never overtakes one.
  async flushPendingDescription(): Promise<void> {
    if (this.descriptionTimerId !== null) {
      clearTimeout(this.descriptionTimerId);
      this.descriptionTimerId = null;
      this.saveNote();
    }
    while (this.noteSaving) await this.noteSaving;
  }
}
