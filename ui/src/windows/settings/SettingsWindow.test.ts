import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import type { BridgeMock } from "../../lib/bridge-mock";
import { fakeCore } from "../../test/fakeCore";
import SettingsPage from "./SettingsWindow.svelte";
import { SettingsStore, accountStore } from "../../features/stores";

let mock: BridgeMock;

function open(search: string, stored?: string) {
  window.history.replaceState(null, "", `/index.html${search}`);
  if (stored !== undefined) localStorage.setItem("settings.tab", stored);
  return render(SettingsPage);
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const selected = () =>
  screen
    .getAllByRole("tab")
    .filter((t) => t.getAttribute("aria-selected") === "true")
    .map((t) => t.id);

beforeEach(() => {
  localStorage.clear();
  mock = fakeCore({}, { label: "settings" }).mock;
  Object.assign(accountStore, { isAuthenticated: false, email: null, isLoggingIn: false, signInAvailable: false });
  SettingsStore.avatarUrl = null;
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.history.replaceState(null, "", "/");
});

describe("the settings page", () => {
  it.each([
    ["?view=settings&tab=calendar", undefined, "Calendar", "calendar"],
    ["?view=settings", "tracking", "Tracking", "tracking"],
    ["?view=settings", "foo", "General", "general"],
    ["?view=settings&tab=nope", "jira", "Jira", "jira"],
  ])("opened at %s with %j remembered shows %s and remembers it", (search, stored, label, id) => {
    open(search, stored);
    expect(heading()).toBe(label);
    expect(selected()).toEqual([`settings-tab-${id}`]);
    expect(localStorage.getItem("settings.tab")).toBe(id);
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe(`settings-tab-${id}`);
  });

  it.each([
    ["calendar", "ArrowDown", "general"],
    ["general", "ArrowUp", "calendar"],
    ["general", "End", "calendar"],
    ["tracking", "Home", "general"],
    ["jira", "ArrowRight", "tracking"],
    ["jira", "Tab", "jira"],
    ["jira", "x", "jira"],
  ])("%s + %s selects and focuses %s", async (from, key, to) => {
    open(`?view=settings&tab=${from}`);
    const button = document.getElementById(`settings-tab-${from}`)!;
    button.focus();
    const notCancelled = await fireEvent.keyDown(button, { key });
    expect(selected()).toEqual([`settings-tab-${to}`]);
    expect(document.activeElement?.id).toBe(`settings-tab-${to}`);
    expect(notCancelled).toBe(from === to);
    expect(localStorage.getItem("settings.tab")).toBe(to);
  });

  it("keeps only the active section in the tab order", () => {
    open("?view=settings&tab=jira");
    expect(screen.getAllByRole("tab").map((t) => t.getAttribute("tabindex"))).toEqual(["-1", "0", "-1", "-1"]);
  });

  it("follows settings-open-tab: another section scrolled to the top, the same one left alone", async () => {
    open("?view=settings&tab=general");
    const panel = screen.getByRole("tabpanel");
    panel.scrollTop = 120;
    mock.deliver("settings-open-tab", { tab: "general" }, "settings");
    mock.deliver("settings-open-tab", { tab: "bogus" }, "settings");
    mock.deliver("settings-open-tab", null, "settings");
    flushSync();
    expect([heading(), panel.scrollTop]).toEqual(["General", 120]);
    mock.deliver("settings-open-tab", { tab: "tracking" }, "settings");
    await vi.waitFor(() => expect(panel.scrollTop).toBe(0));
    expect(heading()).toBe("Tracking");
  });

  it("shows the version (sidebar and About card) and the account button's signed-out state", async () => {
    accountStore.signInAvailable = true;
    open("?view=settings");
    await vi.waitFor(() => expect(screen.getAllByText("v0.6.1").length).toBe(2));
    const account = screen
      .getAllByRole("button", { name: /Sign in/ })
      .find((b) => b.querySelector(".settings-side-avatar"))!;
    expect(account.querySelector(".settings-side-avatar.signed-out svg")).toBeTruthy();
    await fireEvent.click(account);
    expect(selected()).toEqual(["settings-tab-general"]);
  });

  it("signed in: the avatar image, or the e-mail's first letter when it fails to load", async () => {
    Object.assign(accountStore, { isAuthenticated: true, email: "ada@acme.test" });
    SettingsStore.avatarUrl = "https://avatar.test/a.png";
    const { container } = open("?view=settings");
    const img = container.querySelector<HTMLImageElement>(".settings-side-avatar img")!;
    expect(img.getAttribute("src")).toBe("https://avatar.test/a.png");
    await fireEvent.error(img);
    expect(SettingsStore.avatarUrl).toBeNull();
    expect(container.querySelector(".settings-side-avatar")!.textContent!.trim()).toBe("A");
    expect(container.querySelector(".settings-side-who-primary")!.textContent!.trim()).toBe("ada@acme.test");
  });

  it("summaries follow the stores: working hours off leaves Tracking without a subtitle", async () => {
    const { container } = open("?view=settings");
    const sub = (id: string) =>
      container.querySelector(`#settings-tab-${id} .settings-side-sub`)?.textContent?.trim() ?? null;
    await vi.waitFor(() => expect(sub("tracking")).toBe("09:00–18:00"));
    SettingsStore.workingHoursEnabled = false;
    SettingsStore.isConnected = true;
    SettingsStore.jiraSiteUrl = "https://acme.atlassian.net/";
    flushSync();
    expect([sub("general"), sub("jira"), sub("tracking"), sub("calendar")]).toEqual([
      "Not signed in",
      "acme.atlassian.net",
      null,
      // The calendar store has settled without accounts.
      "Not connected",
    ]);
    expect(container.querySelector("#settings-tab-jira .dot.ok")).toBeTruthy();
    expect(container.querySelector("#settings-tab-tracking")!.classList.contains("no-sub")).toBe(true);
  });
});
