import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import type { BridgeMock } from "../../lib/bridge-mock";
import { fakeCore } from "../../test/fakeCore";
import MainWindow from "./MainWindow.svelte";
import { UpdateStore } from "../../features/stores";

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
