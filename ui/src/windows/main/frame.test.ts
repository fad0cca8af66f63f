import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type BridgeMock } from "../../lib/bridge-mock";
import { MainFrame } from "./frame.svelte";
import { CoreError } from "../../lib/errors";
import {
  AutoPushStaleTicker,
  CalendarStore,
  IdleStore,
  ReminderStore,
  SettingsStore,
  TasksStore,
  TimerStore,
  UpdateStore,
  WorkingHoursNotifier,
  WorklogsStore,
  accountStore,
  statusesStore,
} from "../../features/stores";

let mock: BridgeMock;
let log: string[];
let frame: MainFrame | null;

// Every store operation the frame may call, recorded by name.
function spyOnStores() {
  const record =
    (name: string, value?: unknown) =>
    (...args: unknown[]) => {
      log.push(args.length ? `${name}${JSON.stringify(args)}` : name);
      return value;
    };
  vi.spyOn(SettingsStore, "init").mockImplementation(record("SettingsStore.init", Promise.resolve()) as never);
  vi.spyOn(IdleStore, "init").mockImplementation(record("IdleStore.init", Promise.resolve()) as never);
  vi.spyOn(WorkingHoursNotifier, "init").mockImplementation(record("WorkingHoursNotifier.init") as never);
  vi.spyOn(WorkingHoursNotifier, "stop").mockImplementation(record("WorkingHoursNotifier.stop") as never);
  vi.spyOn(accountStore, "init").mockImplementation(record("accountStore.init", Promise.resolve()) as never);
  vi.spyOn(CalendarStore, "init").mockImplementation(record("CalendarStore.init", Promise.resolve()) as never);
  vi.spyOn(CalendarStore, "reload").mockImplementation(record("CalendarStore.reload", Promise.resolve()) as never);
  vi.spyOn(AutoPushStaleTicker, "init").mockImplementation(record("AutoPushStaleTicker.init") as never);
  vi.spyOn(AutoPushStaleTicker, "stop").mockImplementation(record("AutoPushStaleTicker.stop") as never);
  vi.spyOn(TasksStore, "reloadStatusOrder").mockImplementation(
    record("TasksStore.reloadStatusOrder", Promise.resolve()) as never,
  );
  vi.spyOn(TasksStore, "refresh").mockImplementation(record("TasksStore.refresh", Promise.resolve()) as never);
  vi.spyOn(TasksStore, "clear").mockImplementation(record("TasksStore.clear") as never);
  vi.spyOn(statusesStore, "invalidate").mockImplementation(record("statusesStore.invalidate") as never);
  vi.spyOn(ReminderStore, "init").mockImplementation(record("ReminderStore.init", Promise.resolve()) as never);
  vi.spyOn(TimerStore, "togglePause").mockImplementation(record("TimerStore.togglePause", Promise.resolve()) as never);
  vi.spyOn(TimerStore, "updateTraySettings").mockImplementation(record("TimerStore.updateTraySettings") as never);
  vi.spyOn(TimerStore, "flushPendingDescription").mockImplementation(
    record("TimerStore.flushPendingDescription") as never,
  );
  vi.spyOn(WorklogsStore, "flushPendingDescriptions").mockImplementation(
    record("WorklogsStore.flushPendingDescriptions", Promise.resolve()) as never,
  );
  vi.spyOn(UpdateStore, "startPeriodicCheck").mockImplementation(record("UpdateStore.startPeriodicCheck") as never);
}

beforeEach(() => {
  log = [];
  frame = null;
  mock = installBridgeMock();
  mock
    .handle("set_idle_hold", (a) => void log.push(`set_idle_hold ${a.hold}`))
    .handle("get_always_on_top", () => {
      log.push("get_always_on_top");
      return true;
    });
  spyOnStores();
  accountStore.isPrimaryWindow = false;
  SettingsStore.isConnected = true;
  TasksStore.isLoading = false;
  TasksStore.lastLoadedAt = 0;
  document.documentElement.removeAttribute("data-theme");
});

afterEach(() => {
  frame?.destroy();
  mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("start-up of the main window", () => {
  it("runs its chain in order, with the update check started apart from it", async () => {
    let primaryAtIdle: boolean | null = null;
    vi.mocked(IdleStore.init).mockImplementation(async () => {
      primaryAtIdle = accountStore.isPrimaryWindow;
      log.push("IdleStore.init");
    });
    frame = new MainFrame();
    frame.start();
    expect(frame.pinned).toBe(false);
    await vi.waitFor(() => expect(log).toContain("AutoPushStaleTicker.init"));
    expect(log).toEqual([
      "SettingsStore.init",
      "UpdateStore.startPeriodicCheck",
      "IdleStore.init",
      "WorkingHoursNotifier.init",
      "set_idle_hold false",
      "accountStore.init",
      "CalendarStore.init",
      "get_always_on_top",
      "AutoPushStaleTicker.init",
    ]);
    expect(primaryAtIdle).toBe(true);
    expect(frame.pinned).toBe(true);
  });

  it("a failing step ends the chain; the listeners still work", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.mocked(SettingsStore.init).mockRejectedValue("database is locked");
    frame = new MainFrame();
    frame.start();
    await settle();
    expect(accountStore.isPrimaryWindow).toBe(false);
    expect(log).toEqual(["UpdateStore.startPeriodicCheck"]);
    mock.deliver("hotkey-toggle-timer");
    expect(log).toContain("TimerStore.togglePause");
  });

  it("a frame torn down before the end of its chain starts no stale auto-push", async () => {
    let answer: (v: boolean) => void = () => {};
    mock.handle("get_always_on_top", () => new Promise((r) => (answer = r)));
    frame = new MainFrame();
    frame.start();
    await vi.waitFor(() => expect(mock.callsOf("get_always_on_top")).toHaveLength(1));
    frame.destroy();
    answer(false);
    await settle();
    expect(log).not.toContain("AutoPushStaleTicker.init");
    expect(log.slice(-2)).toEqual(["WorkingHoursNotifier.stop", "AutoPushStaleTicker.stop"]);
  });
});

describe("events heard by the main window", () => {
  it.each([
    [{}, true, ["SettingsStore.init", "TasksStore.reloadStatusOrder"]],
    [
      { refreshTasks: true },
      true,
      ["SettingsStore.init", "TasksStore.reloadStatusOrder", "statusesStore.invalidate", "TasksStore.refresh"],
    ],
    [
      { refreshTasks: true },
      false,
      ["SettingsStore.init", "TasksStore.reloadStatusOrder", "statusesStore.invalidate", "TasksStore.clear"],
    ],
    [{ refreshReminder: true }, true, ["SettingsStore.init", "TasksStore.reloadStatusOrder", "ReminderStore.init"]],
    [{ refreshIdle: true }, true, ["SettingsStore.init", "TasksStore.reloadStatusOrder", "IdleStore.init"]],
    [{ refreshCalendar: true }, true, ["SettingsStore.init", "TasksStore.reloadStatusOrder", "CalendarStore.reload"]],
    [
      { refreshCalendar: true, refreshIdle: true, refreshTasks: true, refreshReminder: true },
      false,
      [
        "SettingsStore.init",
        "TasksStore.reloadStatusOrder",
        "statusesStore.invalidate",
        "TasksStore.clear",
        "ReminderStore.init",
        "IdleStore.init",
        "CalendarStore.reload",
      ],
    ],
  ])("settings-changed %j (connected: %s)", async (payload, connected, want) => {
    const frame = new MainFrame();
    SettingsStore.isConnected = connected;
    await frame.onSettingsChanged(payload);
    expect(log).toEqual(want);
  });

  it("a failing step ends the handling of that event only", async () => {
    const frame = new MainFrame();
    vi.mocked(TasksStore.reloadStatusOrder).mockRejectedValueOnce("boom");
    await expect(frame.onSettingsChanged({ refreshReminder: true })).rejects.toBe("boom");
    expect(log).not.toContain("ReminderStore.init");
    await frame.onSettingsChanged({ refreshReminder: true });
    expect(log.at(-1)).toBe("ReminderStore.init");
  });

  it("acts on the theme, tray, hotkey and settings events, and stops hearing them when destroyed", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    frame = new MainFrame();
    frame.start();
    await settle();
    log = [];

    mock.deliver("theme-changed", "dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    mock.deliver("theme-changed", "system");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);

    mock.deliver("tray-settings-changed", { showTime: false, showSeconds: true, showTitle: true, showIssueKey: false });
    vi.mocked(TimerStore.togglePause).mockImplementationOnce(async () => {
      log.push("TimerStore.togglePause");
      throw "No active timer";
    });
    mock.deliver("hotkey-toggle-timer");
    mock.deliver("settings-changed", { refreshIdle: true });
    await settle();
    expect(log).toEqual([
      "TimerStore.updateTraySettings[true,false,false,true]",
      "TimerStore.togglePause",
      "SettingsStore.init",
      "TasksStore.reloadStatusOrder",
      "IdleStore.init",
    ]);
    expect(error).toHaveBeenCalledWith("Shortcut pause/resume failed:", "No active timer");

    frame.destroy();
    frame = null;
    await settle();
    log = [];
    mock.deliver("hotkey-toggle-timer");
    mock.deliver("settings-changed", {});
    mock.setFocused(false);
    expect(log).toEqual([]);
  });
});

describe("task-list freshness", () => {
  const T0 = new Date(2025, 5, 2, 9, 0, 0).getTime();

  async function started() {
    vi.useFakeTimers({ now: T0, toFake: ["setTimeout", "setInterval", "clearInterval", "clearTimeout", "Date"] });
    frame = new MainFrame();
    frame.start();
    await vi.advanceTimersByTimeAsync(0);
    log = [];
    return frame;
  }
  const refreshes = () => log.filter((l) => l.startsWith("TasksStore.refresh"));

  it.each([
    ["30 s after the last load", 30_000, true, false, []],
    ["61 s after the last load", 61_000, true, false, ['TasksStore.refresh[{"silent":true}]']],
    ["61 s, while a load runs", 61_000, true, true, []],
    ["61 s, without Jira", 61_000, false, false, []],
  ])("gaining the focus %s", async (_name, since, connected, loading, want) => {
    await started();
    TasksStore.lastLoadedAt = T0 - since;
    SettingsStore.isConnected = connected;
    TasksStore.isLoading = loading;
    mock.setFocused(true);
    expect(refreshes()).toEqual(want);
  });

  it("losing the focus sends waiting descriptions at once", async () => {
    await started();
    mock.setFocused(false);
    expect(log).toEqual(["TimerStore.flushPendingDescription", "WorklogsStore.flushPendingDescriptions"]);
  });

  it("the interval does nothing while focused and refreshes a stale list otherwise", async () => {
    await started();
    TasksStore.lastLoadedAt = T0;
    mock.setFocused(true);
    await vi.advanceTimersByTimeAsync(180_000);
    expect(refreshes()).toEqual([]);
    mock.setFocused(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(refreshes()).toEqual(['TasksStore.refresh[{"silent":true}]']);
  });

  it("while the document is hidden it refreshes at most every 300 s", async () => {
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    await started();
    mock.setFocused(false);
    // Each refresh is a successful load.
    vi.mocked(TasksStore.refresh).mockImplementation(async (o) => {
      log.push(`TasksStore.refresh${JSON.stringify([o])}`);
      TasksStore.lastLoadedAt = Date.now();
    });
    TasksStore.lastLoadedAt = T0;
    await vi.advanceTimersByTimeAsync(240_000);
    expect(refreshes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(refreshes()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(240_000);
    expect(refreshes()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(refreshes()).toHaveLength(2);
    hidden.mockRestore();
  });
});

describe("chrome actions", () => {
  it("the pin shows what the core answers, and keeps its state on failure", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let pinned = false;
    mock.handle("toggle_always_on_top", () => (pinned = !pinned));
    const frame = new MainFrame();
    await frame.togglePin();
    expect(frame.pinned).toBe(true);
    mock.handle("toggle_always_on_top", () => {
      throw "no main window";
    });
    await frame.togglePin();
    expect(frame.pinned).toBe(true);
    expect(error).toHaveBeenCalledWith("Failed to toggle pin:", new CoreError("internal", "no main window"));
  });

  it.each([
    [true, "index.html?view=settings"],
    [false, "index.html?view=settings&tab=jira"],
  ])("Settings with Jira connected = %s opens %s", async (connected, url) => {
    mock.handle("set_dock_visible", () => null).handle("focus_settings", () => false);
    SettingsStore.isConnected = connected;
    await new MainFrame().openSettingsFromChrome();
    expect(mock.callsOf("plugin:window|create").map((a) => a.url)).toEqual([url]);
  });

  it("Hide asks the core and reports nothing", async () => {
    mock.handle("hide_main_window", () => {
      throw "gone";
    });
    new MainFrame().hide();
    await settle();
    expect(mock.callsOf("hide_main_window")).toEqual([{}]);
  });
});
