import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, rejectionOf, type FakeCore } from "../../test/fakeCore";
import type { TimerState } from "../../lib/commands/timer";
import { NOTE_SAVE_DELAY_MS, TimerStoreImpl, elapsedOf, tryAutoTransition } from "./timerStore.svelte";
import { CoreError } from "../../lib/errors";
import { IdleStore, ReminderStore, SettingsStore, TasksStore, WorklogsStore, accountStore } from "../stores";
import { ReminderStoreImpl } from "../reminders/reminderStore.svelte";

let core: FakeCore;

const timerDeps = {
  settings: SettingsStore,
  tasks: TasksStore,
  worklogs: WorklogsStore,
  reminder: ReminderStore,
  idle: IdleStore,
};

const running = (issue_key: string, started_at: string | null = "2026-03-02T09:00:00Z", prior = 0): TimerState => ({
  issue_key,
  started_at,
  is_paused: false,
  description: "",
  prior_segments_secs: prior,
});
const paused = (issue_key: string, prior: number): TimerState => ({
  issue_key,
  started_at: null,
  is_paused: true,
  description: "",
  prior_segments_secs: prior,
});

beforeEach(() => {
  core = fakeCore();
  core.mock
    .handle("timer_update_tray_state", () => null)
    .handle("get_pending_seconds_by_issue", () => ({}))
    .handle("get_last_worked_at_by_issue", () => ({}))
    .handle("get_worklogs", () => []);
  Object.assign(SettingsStore, {
    showTrayTitle: false,
    autoPushOnStop: false,
    isConnected: true,
    autoTransitionOnStartEnabled: false,
    autoTransitionOnStopEnabled: false,
  });
  TasksStore.optimisticPushedByKey = {};
});

afterEach(() => {
  core.mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const trayCalls = () => core.mock.callsOf("timer_update_tray_state");
const commandOrder = () =>
  core.mock.calls.map((c) => c.cmd).filter((c) => c.startsWith("timer_") || c.startsWith("jira_"));

describe("elapsed time", () => {
  it.each([
    ["no timer", null, 0],
    ["paused", paused("A-1", 300), 300],
    ["running 90 s", running("A-1", "2026-03-02T09:00:00Z", 60), 150],
    ["start in the future", running("A-1", "2026-03-02T10:00:00Z", 60), 60],
  ])("%s", (_name, state, expected) => {
    expect(elapsedOf(state, Date.parse("2026-03-02T09:01:30Z"))).toBe(expected);
  });
});

describe("init", () => {
  it("a paused timer sends 'paused' and starts no ticker", async () => {
    core.mock.handle("timer_get_state", () => paused("A-1", 120));
    const store = new TimerStoreImpl(timerDeps);
    await store.init();
    expect(store.elapsedSeconds).toBe(120);
    expect(store.intervalId).toBeNull();
    expect(trayCalls().map((c) => [c.iconName, c.titleParams])).toEqual([["paused", null]]);
    expect(TasksStore.activeIssueKey).toBe("A-1");
  });

  it("with the tray title on, the params follow the state; seq always grows", async () => {
    SettingsStore.showTrayTitle = true;
    core.mock.handle("timer_get_state", () => running("A-1", "2026-03-02T09:00:00Z", 30));
    const store = new TimerStoreImpl(timerDeps);
    await store.init();
    store.refreshTray();
    const calls = trayCalls();
    expect(calls[0]).toMatchObject({
      iconName: "working",
      titleParams: {
        issueKey: "A-1",
        startedAtMs: Date.parse("2026-03-02T09:00:00Z"),
        priorSegmentsSecs: 30,
        showIssueKey: true,
        showTime: true,
        showSeconds: true,
      },
    });
    expect(Number(calls[1].seq)).toBeGreaterThan(Number(calls[0].seq));
    store.stopTicking();
  });
});

describe("tray numbering", () => {
  it("an update the core did not apply is sent again above the core's last number", async () => {
    // Another page (before a reload, or before the clock went back) numbered far higher.
    let last = 1e15;
    core.mock.handle("timer_update_tray_state", (a) => {
      const seq = Number(a.seq);
      if (seq <= last) return { applied: false, seq: last };
      last = seq;
      return { applied: true, seq };
    });
    const store = new TimerStoreImpl(timerDeps);
    store.current = paused("A-1", 60);
    store.refreshTray();
    await vi.waitFor(() => expect(trayCalls()).toHaveLength(2));
    expect(trayCalls().map((c) => [c.iconName, Number(c.seq) > 1e15])).toEqual([
      ["paused", false],
      ["paused", true],
    ]);
    // Later updates go on above it, applied at once.
    store.current = null;
    store.refreshTray();
    await vi.waitFor(() => expect(trayCalls()).toHaveLength(3));
    expect(trayCalls()[2]).toMatchObject({ iconName: "idle", seq: 1e15 + 2 });
    expect(last).toBe(1e15 + 2);
  });

  it("a refused update that a newer one of the page follows is not sent again", async () => {
    // Above what the page numbered so far (the counter lives as long as the page).
    let last = 2e15;
    const answers: Array<() => void> = [];
    core.mock.handle(
      "timer_update_tray_state",
      (a) =>
        new Promise((done) =>
          answers.push(() => {
            const seq = Number(a.seq);
            if (seq <= last) return done({ applied: false, seq: last });
            last = seq;
            done({ applied: true, seq });
          }),
        ),
    );
    const store = new TimerStoreImpl(timerDeps);
    store.current = paused("A-1", 60);
    store.refreshTray();
    store.current = null;
    store.refreshTray();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[0]();
    answers[1]();
    await vi.waitFor(() => expect(trayCalls()).toHaveLength(3));
    answers[2]();
    await vi.waitFor(() => expect(last).toBe(2e15 + 1));
    expect(trayCalls().map((c) => c.iconName)).toEqual(["paused", "idle", "idle"]);
  });
});

describe("pause and resume", () => {
  it("two rapid togglePause calls send one timer_pause", async () => {
    core.mock.handle("timer_pause", () => paused("A-1", 10));
    const store = new TimerStoreImpl(timerDeps);
    store.current = running("A-1");
    const a = store.togglePause();
    const b = store.togglePause();
    await Promise.all([a, b]);
    expect(core.mock.callsOf("timer_pause")).toHaveLength(1);
    expect(store.isPaused).toBe(true);
  });

  it("retries once after 150 ms when the database is locked", async () => {
    vi.useFakeTimers();
    let n = 0;
    core.mock.handle("timer_resume", () => {
      if (n++ === 0) throw new CoreError("database_busy", "database is locked");
      return running("A-1");
    });
    const store = new TimerStoreImpl(timerDeps);
    store.current = paused("A-1", 10);
    const p = store.resume();
    await vi.advanceTimersByTimeAsync(149);
    expect(core.mock.callsOf("timer_resume")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await p;
    expect(core.mock.callsOf("timer_resume")).toHaveLength(2);
    store.stopTicking();
  });
});

describe("stop sequence", () => {
  it("flushes the note before the stop, then clears the panel and pushes when asked", async () => {
    vi.useFakeTimers();
    SettingsStore.autoPushOnStop = true;
    core.mock
      .handle("timer_update_description", () => null)
      .handle("timer_stop", () => ({ id: 7, issue_key: "A-1", duration_seconds: 600 }))
      .handle("jira_push_worklog", () => null);
    const store = new TimerStoreImpl(timerDeps);
    store.current = running("A-1");
    store.updateDescription("fixing it");
    const worklog = await store.stop();
    await vi.runAllTimersAsync();
    expect(worklog).toEqual({ id: 7, issue_key: "A-1", duration_seconds: 600 });
    expect(commandOrder()).toEqual([
      "timer_update_description",
      "timer_stop",
      "timer_update_tray_state",
      "jira_push_worklog",
    ]);
    expect(core.mock.callsOf("timer_update_description")).toEqual([
      { description: "fixing it", issueKey: "A-1", startedAt: "2026-03-02T09:00:00Z" },
    ]);
    expect(trayCalls().at(-1)).toMatchObject({ iconName: "idle", titleParams: null });
    expect(store.current).toBeNull();
    expect(TasksStore.optimisticPushedByKey).toEqual({ "A-1": 600 });
  });

  it("a second stop while one runs does nothing and reports no failure", async () => {
    let finishStop: (w: unknown) => void = () => {};
    let finishNote: () => void = () => {};
    core.mock
      .handle("timer_stop", () => new Promise((r) => (finishStop = r)))
      .handle("timer_update_description", () => new Promise<null>((r) => (finishNote = () => r(null))));
    const store = new TimerStoreImpl(timerDeps);
    store.current = running("A-1");
    const first = store.stop();
    await vi.waitFor(() => expect(core.mock.callsOf("timer_stop")).toHaveLength(1));
    // A note typed meanwhile makes the second stop wait on its save, past the first one's end.
    store.updateDescription("late note");
    const second = store.stop();
    finishStop({ id: 3, issue_key: "A-1", duration_seconds: 120 });
    expect(await first).toEqual({ id: 3, issue_key: "A-1", duration_seconds: 120 });
    finishNote();
    expect(await second).toBeNull();
    expect(core.mock.callsOf("timer_stop")).toHaveLength(1);
    expect(store.current).toBeNull();
  });

  it("a stop asked for while one fails gets its failure, and the status watch's stop announces nothing", async () => {
    let failStop: (e: unknown) => void = () => {};
    let status = "In Progress";
    core.mock
      .handle("timer_get_state", () => running("A-1"))
      .handle("timer_stop", () => new Promise((_done, fail) => (failStop = fail)))
      .handle("jira_search_issues", () => [{ issue_key: "A-1", summary: "Fix the login", status }])
      .handle("send_notification", () => null);
    Object.assign(SettingsStore, { reminderEnabled: true, autostartEnabled: false, autoStopStatuses: ["Done"] });
    const reminder = new ReminderStoreImpl({ settings: SettingsStore, account: accountStore });
    const store = new TimerStoreImpl({ ...timerDeps, reminder });
    await store.init();
    store.stopTicking();
    await reminder.poll();
    const stops = vi.spyOn(store, "stop");
    const click = store.stop();
    await vi.waitFor(() => expect(core.mock.callsOf("timer_stop")).toHaveLength(1));
    // The issue moved to an auto-stop status: the watch stops the timer while the click's stop runs.
    status = "Done";
    const watch = reminder.poll();
    await vi.waitFor(() => expect(stops).toHaveBeenCalledTimes(2));
    failStop("Database is busy");
    const failure = new CoreError("internal", "Database is busy");
    expect(await rejectionOf(click)).toEqual(failure);
    expect(await rejectionOf(stops.mock.results[1].value as Promise<unknown>)).toEqual(failure);
    await watch;
    expect(core.mock.callsOf("timer_stop")).toHaveLength(1);
    expect([reminder.notification, core.mock.callsOf("send_notification")]).toEqual([null, []]);
    expect(store.current?.issue_key).toBe("A-1");
  });

  it("a stop without a worklog skips the refresh and the push", async () => {
    SettingsStore.autoPushOnStop = true;
    core.mock.handle("timer_stop", () => null);
    const store = new TimerStoreImpl(timerDeps);
    store.current = paused("A-1", 0);
    expect(await store.stop()).toBeNull();
    expect(core.mock.callsOf("get_pending_seconds_by_issue")).toEqual([]);
    expect(core.mock.callsOf("jira_push_worklog")).toEqual([]);
  });

  it("start on another issue stops once without a transition, then starts", async () => {
    SettingsStore.autoTransitionOnStopEnabled = true;
    core.mock
      .handle("timer_stop", () => ({ id: 1, issue_key: "A-1", duration_seconds: 60 }))
      .handle("timer_start", (a) => running(String(a.issueKey)));
    const store = new TimerStoreImpl(timerDeps);
    store.current = running("A-1");
    await store.start("B-2", "Second");
    expect(commandOrder()).toEqual(["timer_stop", "timer_start", "timer_update_tray_state"]);
    expect(store.current?.issue_key).toBe("B-2");
    expect(store.issueSummary).toBe("Second");
    store.stopTicking();
  });

  it("a failing start after a stop clears the panel and leaves the tray idle", async () => {
    core.mock
      .handle("timer_stop", () => ({ id: 1, issue_key: "A-1", duration_seconds: 60 }))
      .handle("timer_start", () => {
        throw "Issue key must not be empty";
      });
    const store = new TimerStoreImpl(timerDeps);
    store.current = running("A-1");
    store.issueSummary = "First";
    expect(await rejectionOf(store.start("B-2", "Second"))).toEqual(
      new CoreError("internal", "Issue key must not be empty"),
    );
    expect(store.current).toBeNull();
    expect(store.issueSummary).toBe("");
    expect(trayCalls().at(-1)).toMatchObject({ iconName: "idle" });
  });
});

describe("note saves", () => {
  // A save already sent when the user stops, pauses or switches: the command
  // waits for its answer, so the note can neither land on the next timer nor
  // be refused for arriving after its own timer ended.
  it.each([
    ["stop", (s: TimerStoreImpl) => s.stop(), ["timer_update_description", "timer_stop"]],
    ["pause", (s: TimerStoreImpl) => s.pause(), ["timer_update_description", "timer_pause"]],
    [
      "switch",
      (s: TimerStoreImpl) => s.start("B-2", "Second"),
      ["timer_update_description", "timer_stop", "timer_start"],
    ],
  ])("%s waits for a note save on its way, which names its timer", async (_name, act, order) => {
    vi.useFakeTimers();
    let finishNote: () => void = () => {};
    core.mock
      .handle("timer_update_description", () => new Promise<null>((r) => (finishNote = () => r(null))))
      .handle("timer_stop", () => ({ id: 1, issue_key: "A-1", duration_seconds: 60 }))
      .handle("timer_pause", () => paused("A-1", 60))
      .handle("timer_start", (a) => running(String(a.issueKey), "2026-03-02T10:00:00Z"));
    const store = new TimerStoreImpl(timerDeps);
    store.current = running("A-1");
    store.updateDescription("fixing it");
    await vi.advanceTimersByTimeAsync(NOTE_SAVE_DELAY_MS);
    expect(core.mock.callsOf("timer_update_description")).toEqual([
      { description: "fixing it", issueKey: "A-1", startedAt: "2026-03-02T09:00:00Z" },
    ]);
    const acting = act(store);
    await vi.advanceTimersByTimeAsync(1000);
    expect(commandOrder()).toEqual(["timer_update_description"]);
    finishNote();
    await acting;
    expect(commandOrder().filter((c) => c !== "timer_update_tray_state")).toEqual(order);
    store.stopTicking();
  });

  it("a note typed while paused names the paused timer", async () => {
    vi.useFakeTimers();
    core.mock.handle("timer_update_description", () => null);
    const store = new TimerStoreImpl(timerDeps);
    store.current = paused("A-1", 60);
    store.updateDescription("later");
    await store.flushPendingDescription();
    expect(core.mock.callsOf("timer_update_description")).toEqual([
      { description: "later", issueKey: "A-1", startedAt: null },
    ]);
  });
});

describe("auto transition", () => {
  it.each([
    [
      "skips a transition that needs fields even when first",
      ["Done", "In Progress"],
      [
        { id: "1", name: "Finish", to_status_name: "Done", has_required_fields: true },
        { id: "2", name: "Start", to_status_name: "In Progress", has_required_fields: false },
      ],
      "2",
    ],
    [
      "matches names without regard to case",
      ["in progress"],
      [{ id: "5", name: "Go", to_status_name: "In Progress", has_required_fields: false }],
      "5",
    ],
    [
      "does nothing without a match",
      ["Review"],
      [{ id: "5", name: "Go", to_status_name: "Done", has_required_fields: false }],
      null,
    ],
  ])("%s", async (_name, statuses, transitions, applied) => {
    core.mock.handle("jira_get_transitions", () => transitions).handle("jira_apply_transition", () => null);
    await tryAutoTransition(timerDeps, "A-1", statuses);
    const calls = core.mock.callsOf("jira_apply_transition");
    expect(calls).toEqual(applied === null ? [] : [{ issueKey: "A-1", transitionId: applied }]);
  });
});
