import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import type { BridgeMock } from "../../lib/bridge-mock";
import { fakeCore } from "../../test/fakeCore";
import SettingsPage from "./SettingsWindow.svelte";

vi.mock(
  "../../features/settings/GeneralSettingsTab.svelte",
  async () => await import("../../test/SectionProbe.svelte"),
);

let mock: BridgeMock;

beforeEach(() => {
  vi.useFakeTimers();
  mock = fakeCore({}, { label: "settings" }).mock;
  window.history.replaceState(null, "", "/index.html?view=settings&tab=general");
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

const toast = () => document.querySelector(".toast");

describe("the settings page's messages", () => {
  it("shows a section's message in its kind for 4 s", async () => {
    render(SettingsPage);
    expect(toast()).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "report error" }));
    expect([toast()?.className.includes("error"), toast()?.textContent?.trim()]).toEqual([
      true,
      "Jira API error (401)",
    ]);
    await vi.advanceTimersByTimeAsync(3999);
    expect(toast()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(toast()).toBeNull();
  });

  it("a second message 3 s after the first disappears 1 s after it appeared", async () => {
    render(SettingsPage);
    await fireEvent.click(screen.getByRole("button", { name: "report error" }));
    await vi.advanceTimersByTimeAsync(3000);
    await fireEvent.click(screen.getByRole("button", { name: "report success" }));
    expect([toast()?.className.includes("success"), toast()?.textContent?.trim()]).toEqual([true, "Saved"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(toast()).toBeNull();
  });

  it("stands in the heading's line, not over the section's controls", async () => {
    render(SettingsPage);
    await fireEvent.click(screen.getByRole("button", { name: "report error" }));
    const head = document.querySelector(".settings-pane-head")!;
    expect(toast()?.parentElement).toBe(head);
    expect(head.querySelector("h1")?.nextElementSibling).toBe(toast());
    expect(document.querySelector(".settings-scroll")?.contains(toast())).toBe(false);
  });
});
