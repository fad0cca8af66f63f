import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { toIsoDate, weekOf } from "../../lib/dates";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { worklog } from "../../test/worklog";
import CalendarWindowView from "./CalendarWindow.svelte";
import { dayLabel } from "./CalendarWindowState.svelte";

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

describe("a range longer than the window draws", () => {
  it("is read, imported, pushed and labelled only as far as its drawn days", async () => {
    core.mock
      .handle("settings_load_jira_config", () => ({
        jira_base_url: "https://acme.atlassian.net",
        jira_email: "ada@acme.test",
        jira_api_token: "tok",
        jira_auth_type: "api_token",
      }))
      .handle("jira_push_pending_range", () => new Promise(() => {}));
    render(CalendarWindowView);
    await vi.waitFor(() => expect(core.mock.callsOf("jira_import_worklogs_range")).toHaveLength(1));
    // Later imports and the push never answer: nothing redraws the 400 days again.
    core.mock.handle("jira_import_worklogs_range", () => new Promise(() => {}));
    await fireEvent.click(screen.getByRole("button", { name: "Timesheet" }));
    // Two years typed into the fields (the end first, so only the whole range is
    // ever drawn): 400 days are drawn, 2020-01-01 to 2021-02-03.
    const to = screen.getByLabelText("To") as HTMLInputElement;
    await fireEvent.input(to, { target: { value: "2021-12-31" } });
    await fireEvent.input(screen.getByLabelText("From"), { target: { value: "2020-01-01" } });
    await fireEvent.change(to);
    expect(document.querySelectorAll("th.day-col")).toHaveLength(400);
    expect(to.value).toBe("2021-12-31");
    const drawn = { dateFrom: "2020-01-01", dateTo: "2021-02-03" };
    expect(document.querySelector(".range-label")?.textContent).toBe(
      `${dayLabel(drawn.dateFrom)} — ${dayLabel(drawn.dateTo)}`,
    );
    await vi.waitFor(() => expect(core.mock.callsOf("jira_import_worklogs_range").at(-1)).toEqual(drawn));
    expect(core.mock.callsOf("get_worklogs").at(-1)).toEqual({
      filter: { date_from: drawn.dateFrom, date_to: drawn.dateTo },
    });
    expect(core.mock.callsOf("calendar_events_range").at(-1)).toEqual(drawn);
    await fireEvent.click(screen.getByText("Push 1 pending"));
    await vi.waitFor(() => expect(core.mock.callsOf("jira_push_pending_range")).toEqual([drawn]));
  });
});
