import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { ESCALATE_MS, IdleStoreImpl, POLL_MS } from "./idleStore.svelte";
import { SettingsStore, accountStore } from "../stores";

let core: FakeCore;
let idleAnswer: number | null;
let running: boolean;
let store: IdleStoreImpl;
const actions: string[] = [];

const MIN = 60;
const T0 = Date.UTC(2026, 2, 2, 9, 0, 0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  core = fakeCore();
  idleAnswer = 0;
  running = true;
  actions.length = 0;
  core.mock
    .handle("get_idle_seconds", () => idleAnswer)
    .handle("set_idle_hold", () => null)
    .handle("show_main_window", () => null);
  accountStore.isPrimaryWindow = true;
  SettingsStore.idleDetectionEnabled = true;
  SettingsStore.idleThresholdMinutes = 15;
  store = new IdleStoreImpl({ settings: SettingsStore, account: accountStore });
  store.registerTimerCallbacks({
    isRunning: () => running,
    getIssueKey: () => "ZEN-1",
    stop: async () => void actions.push("stop"),
    stopAt: async (end) => void actions.push(`stopAt ${end}`),
    split: async (end) => void actions.push(`split ${end}`),
  });
});

afterEach(() => {
  store.stopPolling();
  core.mock.uninstall();
  vi.useRealTimers();
  accountStore.isPrimaryWindow = false;
});

const holds = () => core.mock.callsOf("set_idle_hold").map((a) => a.hold);

describe("the idle check with a 15-minute threshold", () => {
  it.each([
    [14 * MIN, null],
    [15 * MIN, 1],
    [15 * MIN + 59, 1],
    [16 * MIN, 2],
    [3 * 3600, 2],
  ])("idle %i s gives stage %s", async (idle, stage) => {
    idleAnswer = idle;
    await store.check();
    expect(store.prompt?.stage ?? null).toBe(stage);
    if (stage !== null) {
      expect(store.prompt!.idleStartedAt).toBe(T0 - idle * 1000);
      expect(store.prompt!.issueKey).toBe("ZEN-1");
      expect(holds()).toEqual([true]);
      expect(core.mock.callsOf("show_main_window")).toHaveLength(1);
    }
  });

  it("stage 1 turns into the away dialog after 60 s", async () => {
    idleAnswer = 15 * MIN;
    await store.check();
    expect(store.prompt).toMatchObject({ stage: 1, escalateAt: T0 + ESCALATE_MS });
    await vi.advanceTimersByTimeAsync(ESCALATE_MS - 1);
    expect(store.prompt!.stage).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.prompt).toMatchObject({ stage: 2, escalateAt: null });
  });

  it("after a 2-hour sleep the departure comes from the last sample before it", async () => {
    idleAnswer = 60;
    await store.check();
    expect(store.prompt).toBeNull();
    vi.setSystemTime(T0 + 2 * 3600_000);
    idleAnswer = 5;
    await store.check();
    expect(store.prompt).toMatchObject({ stage: 2, idleStartedAt: T0 - 60_000 });
  });

  it("a recent sample does not move the departure", async () => {
    idleAnswer = 60;
    await store.check();
    vi.setSystemTime(T0 + 120_000);
    idleAnswer = 5;
    await store.check();
    expect(store.prompt).toBeNull();
  });

  it("asks nothing while the timer does not run or detection is off", async () => {
    running = false;
    await store.check();
    SettingsStore.idleDetectionEnabled = false;
    running = true;
    await store.check();
    expect(core.mock.callsOf("get_idle_seconds")).toHaveLength(0);
  });
});

describe("the answers", () => {
  async function away(minutes: number) {
    idleAnswer = minutes * MIN;
    await store.check();
  }

  it("subtract and continue splits at the departure as UTC text and lifts the hold", async () => {
    await away(20);
    await store.subtractAndContinue();
    expect(actions).toEqual(["split 2026-03-02T08:40:00.000Z"]);
    expect(store.prompt).toBeNull();
    expect(holds()).toEqual([true, false]);
  });

  it("stop since I left stops the timer at the departure", async () => {
    await away(20);
    await store.stopAtDeparture();
    expect(actions).toEqual(["stopAt 2026-03-02T08:40:00.000Z"]);
  });

  it("keep, I'm working and stop now", async () => {
    await away(16);
    store.keepTime();
    expect(store.prompt).toBeNull();
    await away(16);
    store.confirmWorking();
    await away(16);
    await store.stopNow();
    expect(actions).toEqual(["stop"]);
    expect(store.awayMs(Date.now())).toBe(0);
  });

  it("a failed timer action is logged with its text", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    store.registerTimerCallbacks({
      isRunning: () => true,
      getIssueKey: () => "",
      stop: async () => Promise.reject(new Error("locked")),
      stopAt: async () => Promise.reject(new Error("locked")),
      split: async () => Promise.reject(new Error("locked")),
    });
    await away(20);
    await store.subtractAndContinue();
    await away(20);
    await store.stopAtDeparture();
    await away(20);
    await store.stopNow();
    expect(log.mock.calls.map((c) => c[0])).toEqual([
      "Idle split failed:",
      "Idle stop-at failed:",
      "Idle stop failed:",
    ]);
    log.mockRestore();
  });

  it("pausing during stage 1 removes the prompt and the hold", async () => {
    await away(15);
    store.onTimerPause();
    expect(store.prompt).toBeNull();
    expect(holds().at(-1)).toBe(false);
    await vi.advanceTimersByTimeAsync(ESCALATE_MS);
    expect(store.prompt).toBeNull();
  });

  it("an answer given while the core was asked is not overridden by that check", async () => {
    let release: (v: number) => void = () => {};
    core.mock.handle("get_idle_seconds", () => new Promise<number>((r) => (release = r)));
    const pending = store.check();
    await vi.advanceTimersByTimeAsync(0);
    store.confirmWorking();
    release(30 * MIN);
    await pending;
    expect(store.prompt).toBeNull();
    expect(store.lastSample).toBeNull();
  });
});

describe("polling", () => {
  it("a null answer stops polling for good and never prompts", async () => {
    idleAnswer = null;
    store.onTimerStart();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(store.supported).toBe(false);
    expect(store.pollId).toBeNull();
    await vi.advanceTimersByTimeAsync(POLL_MS * 5);
    expect(core.mock.callsOf("get_idle_seconds")).toHaveLength(1);
    store.onTimerResume();
    expect(store.pollId).toBeNull();
    expect(store.prompt).toBeNull();
  });

  it("polls every 10 s from start to pause, only in the main window", async () => {
    store.onTimerStart();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(core.mock.callsOf("get_idle_seconds")).toHaveLength(3);
    store.onTimerPause();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(core.mock.callsOf("get_idle_seconds")).toHaveLength(3);
    accountStore.isPrimaryWindow = false;
    store.onTimerStart();
    expect(store.pollId).toBeNull();
  });

  it("init follows the setting", async () => {
    await store.init();
    expect(store.pollId).not.toBeNull();
    SettingsStore.idleDetectionEnabled = false;
    await store.init();
    expect(store.pollId).toBeNull();
  });
});
