import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { AutoPushStaleTickerImpl, TICK_MS, autoPushText } from "./tickers";
import { SettingsStore, WorklogsStore } from "../stores";

let core: FakeCore;
const summary = (total: number, success: number, failed: number) => ({
  total,
  success,
  failed,
  errors: [],
  successful_ids: [],
});

beforeEach(() => {
  core = fakeCore();
  core.mock
    .handle("get_worklogs", () => [])
    .handle("get_pending_seconds_by_issue", () => ({}))
    .handle("get_last_worked_at_by_issue", () => ({}))
    .handle("send_notification", () => null);
  Object.assign(SettingsStore, {
    isConnected: true,
    autoPushStaleEnabled: true,
    autoPushStaleHours: 48,
    autoPushStaleNotify: true,
  });
});

afterEach(() => {
  core.mock.uninstall();
  vi.useRealTimers();
});

describe("notification text", () => {
  it.each([
    [3, 0, "Auto-pushed 3 worklogs"],
    [1, 0, "Auto-pushed 1 worklog"],
    [0, 2, "0 pushed, 2 failed"],
    [2, 1, "2 pushed, 1 failed"],
  ])("%i pushed, %i failed", (success, failed, text) => {
    expect(autoPushText({ success, failed })).toBe(text);
  });
});

describe("tick", () => {
  it.each([
    ["not connected", { isConnected: false }],
    ["switched off", { autoPushStaleEnabled: false }],
  ])("%s: no command at all", async (_name, settings) => {
    Object.assign(SettingsStore, settings);
    await new AutoPushStaleTickerImpl({ settings: SettingsStore, worklogs: WorklogsStore }).tick();
    expect(core.mock.calls).toEqual([]);
  });

  it("total 0: no reload and no notification", async () => {
    core.mock.handle("jira_push_pending_stale", () => summary(0, 0, 0));
    await new AutoPushStaleTickerImpl({ settings: SettingsStore, worklogs: WorklogsStore }).tick();
    expect(core.mock.calls.map((c) => c.cmd)).toEqual(["jira_push_pending_stale"]);
  });

  it("pushes with the chosen age, reloads and notifies", async () => {
    SettingsStore.autoPushStaleHours = 12;
    core.mock.handle("jira_push_pending_stale", () => summary(3, 3, 0));
    await new AutoPushStaleTickerImpl({ settings: SettingsStore, worklogs: WorklogsStore }).tick();
    expect(core.mock.callsOf("jira_push_pending_stale")).toEqual([{ olderThanHours: 12 }]);
    expect(core.mock.callsOf("get_worklogs")).toHaveLength(1);
    expect(core.mock.callsOf("send_notification")).toEqual([{ title: "Auto-push", body: "Auto-pushed 3 worklogs" }]);
  });

  it("with notifications off the list is still reloaded", async () => {
    SettingsStore.autoPushStaleNotify = false;
    core.mock.handle("jira_push_pending_stale", () => summary(1, 0, 1));
    await new AutoPushStaleTickerImpl({ settings: SettingsStore, worklogs: WorklogsStore }).tick();
    expect(core.mock.callsOf("get_worklogs")).toHaveLength(1);
    expect(core.mock.callsOf("send_notification")).toEqual([]);
  });

  it("a tick due while a slow one runs is skipped, and a failure is silent", async () => {
    vi.useFakeTimers();
    let release: (v: unknown) => void = () => {};
    core.mock.handle("jira_push_pending_stale", () => new Promise((r) => (release = r)));
    const ticker = new AutoPushStaleTickerImpl({ settings: SettingsStore, worklogs: WorklogsStore });
    ticker.init();
    await vi.advanceTimersByTimeAsync(TICK_MS * 2);
    expect(core.mock.callsOf("jira_push_pending_stale")).toHaveLength(1);
    release(summary(0, 0, 0));
    await vi.advanceTimersByTimeAsync(0);
    core.mock.handle("jira_push_pending_stale", () => {
      throw "Jira not configured. Go to Settings to set up connection.";
    });
    await vi.advanceTimersByTimeAsync(TICK_MS);
    expect(core.mock.callsOf("jira_push_pending_stale")).toHaveLength(2);
    expect(ticker.isTicking).toBe(false);
    ticker.stop();
  });
});
