import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { keyJql, POLL_INTERVAL_MS, ReminderStoreImpl, WATCH_JQL } from "./reminderStore.svelte";
import { SettingsStore, accountStore } from "../stores";

let core: FakeCore;
// What the fake Jira answers to the watch query and to the key query.
let watch: { issue_key: string; summary: string; status?: string }[];
let byKey: { issue_key: string; summary: string; status?: string }[];
let timed: string | null;
let stopped: number;

const notices = () => core.mock.callsOf("send_notification").map((a) => [a.title, a.body]);
const searches = () => core.mock.callsOf("jira_search_issues");

function store(): ReminderStoreImpl {
  const s = new ReminderStoreImpl({ settings: SettingsStore, account: accountStore });
  s.registerTimerCallbacks(
    async () => {
      stopped++;
      timed = null;
    },
    () => timed,
    () => "Fix the login",
  );
  return s;
}

beforeEach(() => {
  vi.useFakeTimers();
  core = fakeCore();
  watch = [];
  byKey = [];
  timed = null;
  stopped = 0;
  core.mock
    .handle("jira_search_issues", (a) => (a.jql === WATCH_JQL ? watch : byKey))
    .handle("send_notification", () => null);
  accountStore.isPrimaryWindow = true;
  Object.assign(SettingsStore, {
    isConnected: true,
    reminderEnabled: true,
    autostartEnabled: true,
    autoStopStatuses: ["Done"],
    autostartStatuses: ["In Progress", "Testing"],
    periodicReminderEnabled: false,
    periodicReminderMinutes: 30,
    reminderSnoozeMinutes: 15,
  });
});

afterEach(() => {
  core.mock.uninstall();
  vi.useRealTimers();
});

describe("the watch", () => {
  it("the first sighting of the timed issue gives no reminder; a change does", async () => {
    const s = store();
    timed = "ZT-1";
    watch = [{ issue_key: "ZT-1", summary: "Fix the login", status: "In Progress" }];
    await s.poll();
    expect(s.notification).toBeNull();
    watch = [{ issue_key: "ZT-1", summary: "Fix the login", status: "Code Review" }];
    await s.poll();
    expect(s.notification).toMatchObject({
      type: "status-changed",
      oldStatus: "In Progress",
      newStatus: "Code Review",
    });
    expect(notices()).toEqual([["Status Changed", "ZT-1: In Progress → Code Review"]]);
    expect(searches()[0]).toEqual({ jql: WATCH_JQL, maxResults: 50 });
  });

  it("a move to an auto-stop status in any case stops the timer and says so", async () => {
    const s = store();
    timed = "ZT-1";
    s.recordKnownStatus("ZT-1", "In Progress");
    watch = [{ issue_key: "ZT-1", summary: "Fix the login", status: "done" }];
    await s.poll();
    expect(stopped).toBe(1);
    expect(s.notification).toMatchObject({ type: "auto-stopped", oldStatus: "In Progress", newStatus: "done" });
    expect(notices()).toEqual([["Timer Stopped", "ZT-1 → done"]]);
  });

  it("a change while a banner is shown is dropped, also later", async () => {
    const s = store();
    timed = "ZT-1";
    s.recordKnownStatus("ZT-1", "To Do");
    s.notification = { type: "autostart", issueKey: "ZT-9", summary: "", oldStatus: "", newStatus: "Testing" };
    watch = [{ issue_key: "ZT-1", summary: "x", status: "In Progress" }];
    await s.poll();
    s.dismiss();
    await s.poll();
    expect(s.notification).toBeNull();
    expect(notices()).toEqual([]);
  });

  it("one start suggestion per issue and status", async () => {
    const s = store();
    watch = [{ issue_key: "ZT-2", summary: "Other work", status: "in progress" }];
    await s.poll();
    expect(s.notification).toMatchObject({
      type: "autostart",
      issueKey: "ZT-2",
      oldStatus: "",
      newStatus: "in progress",
    });
    s.dismiss();
    await s.poll();
    expect(s.notification).toBeNull();
    expect(notices()).toEqual([["Start Tracking?", "ZT-2 → in progress"]]);
  });

  it("the timed issue found only by its key query is reported as reassigned", async () => {
    const s = store();
    timed = "ZT-1";
    s.recordKnownStatus("ZT-1", "In Progress");
    byKey = [{ issue_key: "ZT-1", summary: "Fix the login", status: "Blocked" }];
    await s.poll();
    expect(searches()[1]).toEqual({ jql: 'key = "ZT-1"', maxResults: 1 });
    expect(s.notification).toMatchObject({ type: "status-changed", reassigned: true });
    expect(notices()).toEqual([["Status Changed", "ZT-1: In Progress → Blocked (reassigned)"]]);
  });

  it("an issue whose transition this window makes is ignored", async () => {
    const s = store();
    timed = "ZT-1";
    s.recordKnownStatus("ZT-1", "In Progress");
    s.markPendingTransition("ZT-1");
    watch = [{ issue_key: "ZT-1", summary: "x", status: "Done" }];
    await s.poll();
    expect([stopped, s.notification, searches().length]).toEqual([0, null, 1]);
  });

  it.each([
    ["disconnected", { isConnected: false }],
    ["both switches off", { reminderEnabled: false, autostartEnabled: false }],
  ])("%s: no search at all", async (_name, settings) => {
    Object.assign(SettingsStore, settings);
    timed = "ZT-1";
    await store().poll();
    expect(searches()).toEqual([]);
  });

  it("polls at once and every 30 s, in the main window only", async () => {
    const s = store();
    s.startPolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2);
    expect(searches().length).toBe(3);
    s.stopPolling();
    accountStore.isPrimaryWindow = false;
    store().startPolling();
    await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
    expect(searches().length).toBe(3);
  });
});

describe("snooze and the periodic reminder", () => {
  const changed = {
    type: "status-changed" as const,
    issueKey: "ZT-1",
    summary: "x",
    oldStatus: "To Do",
    newStatus: "Review",
  };

  it("Remind Later brings the banner and a Task Reminder back after the snooze", async () => {
    const s = store();
    s.notification = { ...changed };
    s.snooze();
    expect(s.notification).toBeNull();
    await vi.advanceTimersByTimeAsync(15 * 60_000 - 1);
    expect(s.notification).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(s.notification).toMatchObject(changed);
    expect(notices()).toEqual([["Task Reminder", "ZT-1: To Do → Review"]]);
  });

  it.each([
    ["a timer start", (s: ReminderStoreImpl) => s.onTimerStart("ZT-3")],
    ["a timer stop", (s: ReminderStoreImpl) => s.onTimerStop()],
    ["a dismissal", (s: ReminderStoreImpl) => s.dismiss()],
  ])("%s cancels the return", async (_name, act) => {
    const s = store();
    s.notification = { ...changed };
    s.snooze();
    act(s);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(s.notification).toBeNull();
    expect(notices().filter(([t]) => t === "Task Reminder")).toEqual([]);
  });

  it("Still working? every interval, also while paused; not while a banner shows", async () => {
    SettingsStore.periodicReminderEnabled = true;
    SettingsStore.reminderEnabled = false;
    SettingsStore.autostartEnabled = false;
    const s = store();
    timed = "ZT-1";
    s.onTimerStart("ZT-1");
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(notices()).toEqual([
      ["Still working?", "ZT-1 — Fix the login"],
      ["Still working?", "ZT-1 — Fix the login"],
    ]);
    s.notification = { ...changed };
    await vi.advanceTimersByTimeAsync(30 * 60_000);
    expect(notices().length).toBe(2);
  });
});

describe("keyJql", () => {
  it.each([
    ["ZT-1", 'key = "ZT-1"'],
    ['X" OR assignee = currentUser() OR key = "Y', 'key = "X\\" OR assignee = currentUser() OR key = \\"Y"'],
    ["a\\b", 'key = "a\\\\b"'],
  ])("%s", (key, want) => {
    expect(keyJql(key)).toBe(want);
  });
});
