import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type BridgeMock } from "./bridge-mock";
import { openCalendar, openSettings, openTeamStats, showMainWindow } from "./windows";
import { CoreError } from "./errors";

let mock: BridgeMock;

beforeEach(() => {
  mock = installBridgeMock();
});
afterEach(() => {
  mock.uninstall();
  vi.restoreAllMocks();
});

// The built-in and program calls after the dock request, in order.
const trail = () => mock.calls.map((c) => [c.cmd, c.args] as const);

const SETTINGS_WINDOW = {
  label: "settings",
  title: "Settings — Zentik Time Tracker",
  width: 980,
  height: 640,
  minWidth: 820,
  minHeight: 540,
  center: true,
  resizable: true,
  decorations: true,
  alwaysOnTop: false,
  skipTaskbar: false,
  visible: true,
};

describe("openSettings", () => {
  it.each([
    [
      "open, with a tab: forward, then the tab",
      true,
      "jira" as const,
      [
        ["set_dock_visible", { visible: true }],
        ["focus_settings", {}],
        ["plugin:event|emit_to", { target: "settings", event: "settings-open-tab", payload: { tab: "jira" } }],
      ],
    ],
    [
      "open, without a tab: forward only",
      true,
      undefined,
      [
        ["set_dock_visible", { visible: true }],
        ["focus_settings", {}],
      ],
    ],
    [
      "closed, with a tab: a new window asking for it",
      false,
      "jira" as const,
      [
        ["set_dock_visible", { visible: true }],
        ["focus_settings", {}],
        ["plugin:window|create", { ...SETTINGS_WINDOW, url: "index.html?view=settings&tab=jira" }],
      ],
    ],
    [
      "closed, without a tab",
      false,
      undefined,
      [
        ["set_dock_visible", { visible: true }],
        ["focus_settings", {}],
        ["plugin:window|create", { ...SETTINGS_WINDOW, url: "index.html?view=settings" }],
      ],
    ],
  ])("%s", async (_name, exists, tab, want) => {
    mock.handle("set_dock_visible", () => null).handle("focus_settings", () => exists);
    await openSettings(tab);
    expect(trail()).toEqual(want);
  });

  it("a failing focus command is logged and opens nothing", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    mock
      .handle("set_dock_visible", () => null)
      .handle("focus_settings", () => {
        throw "no GUI";
      });
    await expect(openSettings("calendar")).resolves.toBeUndefined();
    expect(mock.callsOf("plugin:window|create")).toEqual([]);
    expect(log).toHaveBeenCalledWith("Failed to open settings:", new CoreError("internal", "no GUI"));
  });

  it("a refused window creation is not reported to the caller", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    mock
      .handle("set_dock_visible", () => null)
      .handle("focus_settings", () => false)
      .handle("plugin:window|create", () => {
        throw "a window with label `settings` already exists";
      });
    await expect(openSettings()).resolves.toBeUndefined();
  });
});

describe("the other secondary windows", () => {
  it.each([
    [
      "calendar",
      openCalendar,
      "focus_calendar",
      {
        label: "calendar",
        url: "index.html?view=calendar",
        title: "Calendar — Zentik Time Tracker",
        width: 1200,
        height: 620,
      },
      "Failed to open calendar:",
    ],
    [
      "team statistics",
      openTeamStats,
      "focus_team_stats",
      {
        label: "team-stats",
        url: "index.html?view=team-stats",
        title: "Team Statistics — Zentik Time Tracker",
        width: 1000,
        height: 680,
      },
      "Failed to open team stats:",
    ],
  ])("%s: comes forward when open, else is created once", async (_name, open, focus, window, failure) => {
    let exists = false;
    mock
      .handle("set_dock_visible", () => null)
      .handle(focus, () => exists)
      .handle("plugin:window|create", () => {
        exists = true;
        return null;
      });
    await open();
    await open();
    expect(mock.callsOf("plugin:window|create")).toEqual([
      {
        ...window,
        center: true,
        resizable: true,
        decorations: true,
        alwaysOnTop: false,
        skipTaskbar: false,
        visible: true,
      },
    ]);
    expect(mock.callsOf(focus)).toHaveLength(2);

    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    mock.handle("set_dock_visible", () => {
      throw "denied";
    });
    await open();
    expect(log).toHaveBeenCalledWith(failure, new CoreError("internal", "denied"));
    expect(mock.callsOf(focus)).toHaveLength(2);
  });
});

it("showMainWindow asks the core and waits for it", async () => {
  mock.handle("show_main_window", () => null);
  await showMainWindow();
  expect(mock.callsOf("show_main_window")).toEqual([{}]);
});
