import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/svelte";
import type { BridgeMock } from "../../lib/bridge-mock";
import { fakeCore } from "../../test/fakeCore";
import MainWindow from "./MainWindow.svelte";
import { TimerStore, UpdateStore } from "../../features/stores";
import { CoreError } from "../../lib/errors";

let mock: BridgeMock;
let answerPin: (v: boolean) => void;

beforeEach(() => {
  // A core with an empty settings table, so that the start-up chain runs through.
  mock = fakeCore().mock;
  mock.handle("get_always_on_top", () => new Promise((r) => (answerPin = r)));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(UpdateStore, "startPeriodicCheck").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  vi.restoreAllMocks();
});

describe("the main window's chrome", () => {
  it("starts a window drag from empty space only, never from a button", async () => {
    const { container } = render(MainWindow);
    const chrome = container.querySelector(".chrome")!;
    await fireEvent.mouseDown(chrome.querySelector(".spacer")!);
    await fireEvent.mouseDown(chrome.querySelector(".tab-segment")!);
    for (const name of ["Tasks", "Work Logs"]) await fireEvent.mouseDown(screen.getByRole("tab", { name }));
    for (const name of ["Calendar", "Team Statistics", "Pin window (always on top)", "Settings", "Hide window"]) {
      await fireEvent.mouseDown(screen.getByRole("button", { name }));
    }
    await fireEvent.mouseDown(screen.getByRole("button", { name: "Hide window" }).querySelector("svg")!);
    expect(mock.callsOf("plugin:window|start_dragging")).toHaveLength(2);
  });

  it("switches tabs, each view mounted afresh", async () => {
    render(MainWindow);
    expect(screen.getByRole("region", { name: "Tasks" })).toBeTruthy();
    await fireEvent.click(screen.getByRole("tab", { name: "Work Logs" }));
    expect(screen.queryByRole("region", { name: "Tasks" })).toBeNull();
    expect(screen.getByRole("region", { name: "Work Logs" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Work Logs" }).classList.contains("active")).toBe(true);
  });

  it("shows unpinned until the core has answered, then its answer", async () => {
    render(MainWindow);
    const pin = () => screen.getByRole("button", { name: /Pin window|Unpin window/ });
    expect(pin().getAttribute("title")).toBe("Pin window (always on top)");
    await vi.waitFor(() => expect(mock.callsOf("get_always_on_top")).toHaveLength(1));
    answerPin(true);
    await vi.waitFor(() => expect(pin().getAttribute("title")).toBe("Unpin window"));
    expect(pin().classList.contains("pinned")).toBe(true);
  });
});

describe("the timer panel when the core's timer cannot be read", () => {
  afterEach(() => {
    TimerStore.stopTicking();
    Object.assign(TimerStore, { current: null, known: false, readError: null, elapsedSeconds: 0 });
  });

  const wait = { timeout: 10000 };

  // The window over a core whose timer is read by `readTimer`; its timer panel.
  function renderWithTimer(readTimer: () => unknown) {
    mock
      .handle("timer_get_state", readTimer)
      .handle("timer_update_tray_state", () => null)
      .handle("get_pending_seconds_by_issue", () => ({}))
      .handle("get_last_worked_at_by_issue", () => ({}));
    render(MainWindow);
    return () => screen.getByRole("region", { name: "Timer" });
  }

  it("shows the core's text and reads it again on Try again, while the rest of the window goes on", async () => {
    const answers: (() => unknown)[] = [
      () => {
        throw new CoreError("database", "disk I/O error");
      },
      () => {
        throw new CoreError("database", "unable to open database file");
      },
      () => ({
        issue_key: "A-1",
        started_at: new Date().toISOString(),
        is_paused: false,
        description: "",
        prior_segments_secs: 0,
      }),
    ];
    const panel = renderWithTimer(() => answers.shift()!());
    await vi.waitFor(() => expect(panel().textContent).toContain("disk I/O error"), wait);
    expect(within(panel()).getByRole("alert").textContent).toMatch(
      /^\s*Couldn't read the timer.\s*disk I\/O error\s*$/,
    );
    expect(panel().hasAttribute("aria-busy")).toBe(false);
    // The start-up went on past the timer: the pending figures are read.
    await vi.waitFor(() => expect(mock.callsOf("get_pending_seconds_by_issue")).toHaveLength(1), wait);

    // Each try reads the core again and shows what it answered.
    await fireEvent.click(within(panel()).getByRole("button", { name: "Try again" }));
    await vi.waitFor(() => expect(panel().textContent).toContain("unable to open database file"), wait);
    expect(panel().textContent).not.toContain("disk I/O error");
    await fireEvent.click(within(panel()).getByRole("button", { name: "Try again" }));
    await vi.waitFor(() => expect(within(panel()).getByRole("button", { name: "Stop & log" })).toBeTruthy(), wait);
    expect(panel().textContent).toContain("A-1");
    expect(within(panel()).queryByRole("alert")).toBeNull();
    expect(mock.callsOf("timer_get_state")).toHaveLength(3);
  });

  it("stops a timer whose row does not read: the core keeps it as a worklog and the panel is free again", async () => {
    const damaged = 'error occurred while decoding column "prior_segments_secs": mismatched types';
    let stored = true;
    mock.handle("timer_stop", () => {
      stored = false;
      return { id: 7, issue_key: "DMG-1", duration_seconds: 3600 };
    });
    const panel = renderWithTimer(() => {
      if (stored) throw new CoreError("internal", damaged);
      return null;
    });
    await vi.waitFor(() => expect(panel().textContent).toContain(damaged), wait);
    await fireEvent.click(within(panel()).getByRole("button", { name: "Stop & log" }));
    await vi.waitFor(() => expect(panel().textContent).toContain("No active timer"), wait);
    expect(mock.callsOf("timer_stop")).toHaveLength(1);
    // The worklog it kept is read into the pending figures.
    await vi.waitFor(() => expect(mock.callsOf("get_pending_seconds_by_issue").length).toBeGreaterThan(1), wait);
  });
});
