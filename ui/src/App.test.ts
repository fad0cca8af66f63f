import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/svelte";
import App from "./App.svelte";
import { installBridgeMock, type BridgeMock } from "./lib/bridge-mock";
import { UpdateStore } from "./features/stores";

let mock: BridgeMock;

beforeEach(() => {
  mock = installBridgeMock();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(UpdateStore, "startPeriodicCheck").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  vi.restoreAllMocks();
  window.history.replaceState(null, "", "/");
});

describe("App", () => {
  it.each([
    ["/index.html", "main"],
    ["/index.html?view=unknown", "main"],
    ["/index.html?view=settings&tab=jira", "settings"],
    ["/index.html?view=calendar", "calendar"],
    ["/index.html?view=team-stats", "team-stats"],
  ])("at %s shows the %s page", async (url, view) => {
    window.history.replaceState(null, "", url);
    const { container } = render(App);
    // Each window's page arrives as its own chunk.
    await vi.waitFor(() => expect(container.children.length).toBeGreaterThan(0));
    const shown = {
      main: container.querySelector(".chrome") !== null,
      settings: container.querySelector(".settings-page") !== null,
      calendar: screen.queryByRole("heading", { name: "Calendar" }) !== null,
      "team-stats": screen.queryByRole("heading", { name: "Team Statistics" }) !== null,
    };
    expect(
      Object.entries(shown)
        .filter(([, v]) => v)
        .map(([k]) => k),
    ).toEqual([view]);
    // Only the main window starts the update checks.
    expect(vi.mocked(UpdateStore.startPeriodicCheck).mock.calls.length).toBe(view === "main" ? 1 : 0);
  });
});
