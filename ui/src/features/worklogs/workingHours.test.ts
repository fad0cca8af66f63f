import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { parseHm, TICK_MS, WorkingHoursNotifierImpl } from "./workingHours";
import { SettingsStore, accountStore } from "../stores";

let core: FakeCore;
let total: number | null;
let running: boolean;

const notices = () => core.mock.callsOf("send_notification").map((a) => [a.title, a.body]);
// Local wall-clock milliseconds; 2025-03-03 is a Monday.
const at = (date: string, hm: string) => new Date(`${date}T${hm}:00`).getTime();
const MON = "2025-03-03";
const SAT = "2025-03-08";

const NOTHING = ["Nothing is tracking", "It's working hours — start a timer to log your time."];

beforeEach(() => {
  core = fakeCore();
  total = 0;
  running = false;
  core.mock
    .handle("get_day_total_seconds", () => {
      if (total === null) throw "database is locked";
      return total;
    })
    .handle("send_notification", () => null);
  Object.assign(SettingsStore, {
    isConnected: true,
    workingHoursEnabled: true,
    workingHoursStart: "09:00",
    workingHoursEnd: "18:00",
    workingHoursDays: [1, 2, 3, 4, 5],
    workingHoursNotifyNoTracking: true,
    workingHoursNoTrackingIntervalMinutes: 30,
    workingHoursNotifyTargetReached: true,
    workingHoursNotifyTargetMissed: true,
    dailyTargetHours: 8,
  });
});

afterEach(() => {
  core.mock.uninstall();
  vi.useRealTimers();
});

const notifier = () =>
  new WorkingHoursNotifierImpl({ settings: SettingsStore, account: accountStore, isRunning: () => running });

describe("parseHm", () => {
  it.each([
    ["09:00", 540],
    ["23:59", 1439],
    ["00:00", 0],
    ["9:00", null],
    ["24:00", null],
    ["12:60", null],
    [" 09:00", null],
    ["0900", null],
  ])("%s", (text, want) => {
    expect(parseHm(text)).toBe(want);
  });
});

describe("one tick", () => {
  it.each([
    ["within hours, nothing tracked, below target", {}, 0, at(MON, "10:00"), [NOTHING]],
    ["not a working day", {}, 0, at(SAT, "10:00"), []],
    ["start after end", { workingHoursStart: "18:00", workingHoursEnd: "09:00" }, 0, at(MON, "10:00"), []],
    ["equal times", { workingHoursEnd: "09:00" }, 0, at(MON, "10:00"), []],
    ["notifier off", { workingHoursEnabled: false }, 0, at(MON, "10:00"), []],
    [
      "target reached before hours",
      {},
      8 * 3600,
      at(MON, "07:00"),
      [["Daily target reached", "8h 0m logged today — nice work!"]],
    ],
    [
      "under target after the end, 7.5 h target",
      { dailyTargetHours: 7.5 },
      6.5 * 3600,
      at(MON, "18:30"),
      [["Day ended under target", "Logged 6h 30m of 7.5h today."]],
    ],
    ["failed total: only the nothing-tracked notice", {}, null, at(MON, "18:00") - 60_000, [NOTHING]],
    ["failed total after hours: nothing", {}, null, at(MON, "19:00"), []],
  ] as [string, object, number | null, number, string[][]][])("%s", async (_name, settings, dayTotal, now, want) => {
    Object.assign(SettingsStore, settings);
    total = dayTotal;
    await notifier().tick(now);
    expect(notices()).toEqual(want);
  });

  it("disconnected: nothing sent and the two days are not read", async () => {
    SettingsStore.isConnected = false;
    await notifier().tick(at(MON, "19:00"));
    expect([notices(), core.reads()]).toEqual([[], []]);
  });
});

describe("across ticks", () => {
  it("the nothing-tracked notice repeats one interval after the last tick that saw the timer", async () => {
    const n = notifier();
    running = true;
    await n.tick(at(MON, "10:00"));
    running = false;
    await n.tick(at(MON, "10:29"));
    await n.tick(at(MON, "10:30"));
    await n.tick(at(MON, "10:45"));
    await n.tick(at(MON, "11:00"));
    expect(notices()).toEqual([NOTHING, NOTHING]);
  });

  it("each target notice once per day, also across a restart", async () => {
    total = 9 * 3600;
    await notifier().tick(at(MON, "12:00"));
    await notifier().tick(at(MON, "12:01"));
    expect(core.table.get("working_hours_target_notified_date")).toBe(MON);
    total = 2 * 3600;
    SettingsStore.workingHoursNotifyNoTracking = false;
    await notifier().tick(at(MON, "18:00"));
    await notifier().tick(at(MON, "18:05"));
    expect(core.table.get("working_hours_missed_notified_date")).toBe(MON);
    expect(notices()).toEqual([
      ["Daily target reached", "9h 0m logged today — nice work!"],
      ["Day ended under target", "Logged 2h 0m of 8h today."],
    ]);
  });

  it("init ticks once a minute in the main window only", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(at(MON, "10:00"));
    accountStore.isPrimaryWindow = false;
    const other = notifier();
    other.init();
    expect(other.tickId).toBeNull();
    accountStore.isPrimaryWindow = true;
    const n = notifier();
    n.init();
    await vi.advanceTimersByTimeAsync(TICK_MS - 1);
    expect(notices()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(notices()).toEqual([NOTHING]);
    n.stop();
  });
});
