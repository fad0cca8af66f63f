import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import CalendarWindowView from "./CalendarWindow.svelte";

// Waits that hold on a busy machine.
const WAIT = { timeout: 10_000 };

let core: FakeCore;
beforeEach(() => {
  core = fakeCore({}, { label: "calendar" });
  core.mock
    .handle("get_worklogs", () => [])
    .handle("calendar_list_accounts", () => [])
    .handle("calendar_events_range", () => [])
    .handle("calendar_match_context", () => ({ issues: [], rules: [], project_keys: [], default_issue_key: null }));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  // A window narrow enough for the "⋯" menu.
  Object.defineProperty(window, "innerWidth", { value: 900, configurable: true, writable: true });
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
  vi.restoreAllMocks();
  Object.defineProperty(window, "innerWidth", { value: 1024, configurable: true, writable: true });
});

const escape = (target: Element | Document = document.activeElement ?? document.body) =>
  fireEvent.keyDown(target, { key: "Escape" });

// A whole window renders in each test: room for a busy machine.
describe("the calendar window's Escape", { timeout: 60_000 }, () => {
  it("closes one layer at a time: the ⋯ menu, then the Recent work panel", async () => {
    render(CalendarWindowView);
    await fireEvent.click(await screen.findByRole("button", { name: /Suggest/ }, WAIT));
    await vi.waitFor(() => expect(screen.getByRole("complementary", { name: "Recent work" })).toBeTruthy(), WAIT);

    const more = screen.getByRole("button", { name: "More actions" });
    more.focus();
    await fireEvent.click(more);
    expect(screen.getByRole("menu")).toBeTruthy();

    await escape(more);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("complementary", { name: "Recent work" })).toBeTruthy();
    expect(document.activeElement).toBe(more);

    await escape(more);
    expect(screen.queryByRole("complementary", { name: "Recent work" })).toBeNull();
  });

  it("closes the panel's date picker before the panel", async () => {
    render(CalendarWindowView);
    await fireEvent.click(await screen.findByRole("button", { name: /Suggest/ }, WAIT));
    const panel = await screen.findByRole("complementary", { name: "Recent work" }, WAIT);
    const dateButton = panel.querySelector<HTMLElement>("button.date");
    if (!dateButton) return expect.fail(`no date button in the panel: ${panel.innerHTML.slice(0, 400)}`);
    await fireEvent.click(dateButton);
    await vi.waitFor(() => expect(screen.getByRole("dialog", { name: "Choose date" })).toBeTruthy(), WAIT);

    await escape(document.body);
    expect(screen.queryByRole("dialog", { name: "Choose date" })).toBeNull();
    expect(screen.getByRole("complementary", { name: "Recent work" })).toBeTruthy();
  });
});
