import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { toIsoDate, weekOf } from "../../lib/dates";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { worklog } from "../../test/worklog";
import CalendarWindowView from "./CalendarWindow.svelte";

let core: FakeCore;
const week = weekOf(toIsoDate(new Date()));
const IMPORTED = { imported: 0, updated: 0, deleted: 0, skipped: 0, issues_checked: 0, warnings: [] };

beforeEach(() => {
  core = fakeCore({}, { label: "calendar" });
  core.mock
    .handle("get_worklogs", () => [worklog(1, `${week.from}T09:00:00Z`, 3600, "pending", { issue_key: "ZEN-1" })])
    .handle("jira_import_worklogs_range", () => IMPORTED)
    .handle("calendar_list_accounts", () => [])
    .handle("calendar_match_context", () => ({ rules: [], default_issue_key: null }))
    .handle("calendar_events_range", () => []);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
  vi.restoreAllMocks();
});

describe("the calendar window", () => {
  it("imports the week from Jira on opening once the settings say Jira is connected", async () => {
    // The connection arrives late, as a slow settings read does.
    let answer: (v: unknown) => void = () => {};
    core.mock.handle("settings_load_jira_config", () => new Promise((r) => (answer = r)));
    render(CalendarWindowView);
    await new Promise((r) => setTimeout(r, 50));
    expect(core.mock.callsOf("jira_import_worklogs_range")).toEqual([]);
    answer({
      jira_base_url: "https://acme.atlassian.net",
      jira_email: "ada@acme.test",
      jira_api_token: "tok",
      jira_auth_type: "api_token",
    });
    await vi.waitFor(() =>
      expect(core.mock.callsOf("jira_import_worklogs_range")).toEqual([{ dateFrom: week.from, dateTo: week.to }]),
    );
  });

  it("imports nothing on opening when Jira is not connected", async () => {
    render(CalendarWindowView);
    await vi.waitFor(() => expect(core.mock.callsOf("get_worklogs").length).toBeGreaterThan(0));
    await new Promise((r) => setTimeout(r, 50));
    expect(core.mock.callsOf("jira_import_worklogs_range")).toEqual([]);
  });
});

describe("the calendar report's Copy", () => {
  let execCommand: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    execCommand = vi.fn(() => false);
    Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
  });
  afterEach(() => {
    delete (document as { execCommand?: unknown }).execCommand;
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
  });

  const clipboard = (writeText: () => Promise<void>) =>
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(writeText) }, configurable: true });

  async function copyReport() {
    render(CalendarWindowView);
    await fireEvent.click(await screen.findByRole("button", { name: "Report" }));
    await fireEvent.click(screen.getByRole("button", { name: "Copy" }));
  }

  it.each([
    ["the clipboard takes it", () => Promise.resolve(), () => false, "Copied!", null],
    [
      "the clipboard refuses it and the copy command takes it",
      () => Promise.reject(new Error("denied")),
      () => true,
      "Copied!",
      null,
    ],
    [
      "neither takes it",
      () => Promise.reject(new Error("denied")),
      () => false,
      "Copy",
      "Copy failed: The clipboard is not available",
    ],
  ])("when %s", async (_name, write, command, label, toast) => {
    clipboard(write);
    execCommand.mockImplementation(command);
    await copyReport();
    await vi.waitFor(() => expect(document.querySelector(".toast-line span")?.textContent ?? null).toBe(toast ?? null));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: label })).toBeTruthy());
  });
});
