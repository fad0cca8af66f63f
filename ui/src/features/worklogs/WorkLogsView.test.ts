import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { worklog } from "../../test/worklog";
import { toIsoDate } from "../../lib/dates";
import type { Worklog } from "../../lib/commands/worklogs";
import type { CalendarEventView } from "../../lib/commands/calendarEvents";
import type { CalendarAccountView } from "../../lib/commands/calendarSources";
import WorkLogsView from "./WorkLogsView.svelte";
import { CalendarStore, TimerStore, WorklogsStore } from "../stores";

let core: FakeCore;
let items: Worklog[];

const today = () => toIsoDate(new Date());
const at = (hm: string) => new Date(`${today()}T${hm}:00`).toISOString();

beforeEach(() => {
  core = fakeCore();
  items = [];
  core.mock
    .handle("get_worklogs", (a) => ((a.filter as { date?: string } | null)?.date === today() ? items : []))
    .handle("get_pending_seconds_by_issue", () => ({}))
    .handle("get_last_worked_at_by_issue", () => ({}))
    .handle("delete_worklog", () => null)
    .handle("jira_delete_worklog", () => null);
  WorklogsStore.items = [];
  WorklogsStore.clearSelection();
  TimerStore.current = null;
});

afterEach(() => {
  cleanup();
  core.mock.uninstall();
  TimerStore.current = null;
});

const rowsShown = () => document.querySelectorAll(".wl-row").length;

describe("the Work Logs tab", () => {
  it("offers no Push All on a day with only error rows, and counts pending rows only", async () => {
    items = [worklog(1, at("09:00"), 600, "error"), worklog(2, at("10:00"), 600, "error")];
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(2));
    expect(screen.queryByText(/Push All/)).toBeNull();
    items = [...items, worklog(3, at("11:00"), 600, "pending")];
    await fireEvent.click(screen.getByTitle("Previous day"));
    await fireEvent.click(screen.getByTitle("Jump to today"));
    await vi.waitFor(() => expect(screen.getByText("Push All (1)")).toBeTruthy());
  });

  it("shows the live row on today only, with the running segment in Tracked", async () => {
    items = [worklog(1, at("09:00"), 3600, "pending")];
    TimerStore.current = {
      issue_key: "ZEN-9",
      started_at: new Date().toISOString(),
      is_paused: false,
      description: "",
      prior_segments_secs: 600,
    };
    TimerStore.elapsedSeconds = 600 + 120;
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(2));
    expect(document.querySelector(".wl-row.active")).toBeTruthy();
    expect(screen.getByText("1h 2m")).toBeTruthy();
    await fireEvent.click(screen.getByTitle("Previous day"));
    await vi.waitFor(() => expect(screen.getByText("No work logs yet")).toBeTruthy());
    expect(document.querySelector(".wl-row.active")).toBeNull();
  });

  it("deletes a synced worklog through Jira after its own confirmation", async () => {
    items = [worklog(5, at("09:00"), 600, "synced")];
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(1));
    await fireEvent.pointerEnter(document.querySelector(".wl-row")!);
    await fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByText("Delete this entry from Jira and locally?")).toBeTruthy();
    expect(screen.getByText("This will also remove the worklog from Jira.")).toBeTruthy();
    await fireEvent.click(document.querySelector(".confirm .zk-btn.danger")!);
    await vi.waitFor(() => expect(core.mock.callsOf("jira_delete_worklog")).toEqual([{ worklogId: 5 }]));
    expect(core.mock.callsOf("delete_worklog")).toEqual([]);
  });

  it("asks before deleting a selection and reports the outcome", async () => {
    items = [worklog(1, at("09:00"), 600), worklog(2, at("10:00"), 600)];
    core.mock.handle("delete_worklog", (a) => {
      if (a.id === 2) throw "locked";
      return null;
    });
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(2));
    for (const box of document.querySelectorAll(".wl-row .select")) await fireEvent.click(box);
    await fireEvent.click(screen.getByText("Delete 2"));
    expect(screen.getByText("Delete 2 selected entries?")).toBeTruthy();
    await fireEvent.click(document.querySelector(".confirm .zk-btn.danger")!);
    await vi.waitFor(() => expect(screen.getByText("Deleted 1/2, 1 failed")).toBeTruthy());
  });

  it("draws the rows that fill the window first and the rest right after", async () => {
    items = Array.from({ length: 60 }, (_, i) =>
      worklog(i + 1, at(`${String(6 + Math.floor(i / 6)).padStart(2, "0")}:${i % 6}0`), 300),
    );
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBeGreaterThan(0));
    expect(rowsShown()).toBe(12);
    await vi.waitFor(() => expect(rowsShown()).toBe(60));
  });

  it("shows a failed push under its row and counts it beside the pending entries", async () => {
    items = [
      worklog(1, at("09:00"), 600, "error", {
        sync_error: "Jira API error: HTTP 404 Not Found",
        sync_error_code: "not_found",
      }),
      worklog(2, at("10:00"), 600, "pending"),
    ];
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(2));
    expect(document.querySelector(".wl-row[data-id='1'] .push-error")?.textContent).toBe(
      "Jira API error: HTTP 404 Not Found. Check that the issue still exists and that you may log time on it.",
    );
    expect(document.querySelector(".wl-row[data-id='2'] .push-error")).toBeNull();
    // "Pending push" counts pending rows only; the failed one is named beside it.
    const stat = [...document.querySelectorAll(".stat")].find((e) => e.textContent?.includes("Pending push"))!;
    expect(stat.textContent?.replace(/\s+/g, " ").trim()).toBe("Pending push 1 entry 1 failed");
  });

  // The advice under a failed push follows the code stored with it, never its words.
  it.each([
    [
      "not_found",
      "Jira API error: HTTP 404 Not Found",
      "Jira API error: HTTP 404 Not Found. Check that the issue still exists and that you may log time on it.",
    ],
    [
      "unauthorized",
      "Jira API error (401): Session expired",
      "Jira API error (401): Session expired. Reconnect Jira in Settings, then push again.",
    ],
    ["network", "Request failed: Timeout was reached", "Request failed: Timeout was reached"],
    ["internal", "Jira API error: HTTP 404 Not Found", "Jira API error: HTTP 404 Not Found"],
    // Failed before codes were kept: the text alone, whatever it says.
    [null, "Jira API error: HTTP 401 Unauthorized", "Jira API error: HTTP 401 Unauthorized"],
  ] as const)("a failed push with code %s", async (code, text, shown) => {
    items = [worklog(1, at("09:00"), 600, "error", { sync_error: text, sync_error_code: code })];
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(1));
    expect(document.querySelector(".wl-row[data-id='1'] .push-error")?.textContent).toBe(shown);
  });

  it("the Report dialog takes the focus, copies on Enter, closes on Escape and gives the focus back", async () => {
    items = [worklog(1, at("09:00"), 600, "pending", { description: "Wrote the tests" })];
    const copied: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (t: string) => void copied.push(t) },
    });
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(1));
    const opener = screen.getByRole("button", { name: "Report" });
    opener.focus();
    await fireEvent.click(opener);
    const dialog = await screen.findByRole("dialog", { name: /Report/ });
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("Export as CSV")));
    await fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    await vi.waitFor(() => expect(copied).toHaveLength(1));
    expect(copied[0]).toContain("Wrote the tests");
    // Enter in the report's text is a new line, not a copy.
    await fireEvent.keyDown(dialog.querySelector("textarea")!, { key: "Enter" });
    expect(copied).toHaveLength(1);
    await fireEvent.keyDown(dialog.querySelector("textarea")!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("the delete confirmation deletes on Enter and keeps the entry on Escape", async () => {
    items = [worklog(1, at("09:00"), 600), worklog(2, at("10:00"), 600)];
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(2));
    // The row's own Delete: the first row keeps its actions once the focus
    // came back to its Delete from the dialog.
    const ask = async (id: number) => {
      const row = document.querySelector<HTMLElement>(`.wl-row[data-id='${id}']`)!;
      await fireEvent.pointerEnter(row);
      await fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
      return screen.getByRole("alertdialog");
    };
    await ask(1);
    await fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await fireEvent.pointerLeave(document.querySelector(".wl-row[data-id='1']")!);
    await ask(2);
    await fireEvent.keyDown(document.body, { key: "Enter" });
    await vi.waitFor(() => expect(core.mock.callsOf("delete_worklog")).toEqual([{ id: 2 }]));
  });

  it("a row holding the focus shows its actions in the tab order, and keeps them while its dialog is open", async () => {
    items = [worklog(1, at("09:00"), 600, "pending"), worklog(2, at("10:00"), 600, "pending")];
    render(WorkLogsView);
    await vi.waitFor(() => expect(rowsShown()).toBe(2));
    const row = document.querySelector<HTMLElement>(".wl-row[data-id='1']")!;
    const actions = () => [...row.querySelectorAll<HTMLButtonElement>(".hover-actions button")].map((b) => b.title);
    expect(actions()).toEqual([]);
    // Tab reaches the row's first control: the actions come, each a tab stop.
    row.querySelector<HTMLElement>(".select")!.focus();
    await vi.waitFor(() => expect(actions()).toEqual(["Push this log", "Edit", "Duplicate", "Delete"]));
    for (const b of row.querySelectorAll<HTMLButtonElement>(".hover-actions button")) expect(b.tabIndex).toBe(0);
    // Enter on Edit: the dialog takes the focus, the row keeps its actions.
    const edit = row.querySelector<HTMLButtonElement>(".hover-actions button[title='Edit']")!;
    edit.focus();
    await fireEvent.click(edit);
    await vi.waitFor(() => expect(document.activeElement?.closest(".worklog-dialog")).toBeTruthy());
    expect(actions()).toEqual(["Push this log", "Edit", "Duplicate", "Delete"]);
    // Escape: the focus is back on Edit.
    await fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await vi.waitFor(() => expect(document.querySelector(".worklog-dialog")).toBeNull());
    expect(document.activeElement).toBe(edit);
    // The focus moves to another row: this one's actions go.
    document.querySelector<HTMLElement>(".wl-row[data-id='2'] .select")!.focus();
    await vi.waitFor(() => expect(actions()).toEqual([]));
  });

  it("lists the day's own worklogs before its meetings", async () => {
    items = [worklog(1, at("09:00"), 600), worklog(2, at("10:00"), 600), worklog(3, at("11:00"), 600)];
    const account: CalendarAccountView = {
      id: 1,
      provider: "google",
      label: "me@example.com",
      needs_reauth: false,
      last_sync_at: null,
      last_error: null,
      last_error_scope: null,
      calendars: [
        { id: 1, external_id: "c1", name: "Work", color: null, is_primary: true, selected: true, last_error: null },
      ],
    };
    const meeting = (id: number, hm: string): CalendarEventView => ({
      id,
      account_id: 1,
      provider: "google",
      calendar_name: "Work",
      calendar_color: null,
      external_id: `e${id}`,
      series_id: null,
      title: `Meeting ${id}`,
      text_snippet: "",
      starts_at: at(hm),
      ends_at: new Date(Date.parse(at(hm)) + 1800_000).toISOString(),
      all_day: false,
      my_response: "accepted",
      transparency: "busy",
      is_online_meeting: false,
    });
    core.mock
      .handle("calendar_list_accounts", () => [account])
      .handle("calendar_match_context", () => ({ issues: [], rules: [], project_keys: [], default_issue_key: null }))
      .handle("calendar_events_range", () => [
        meeting(1, "00:10"),
        meeting(2, "00:50"),
        meeting(3, "01:30"),
        meeting(4, "02:10"),
      ]);
    CalendarStore.accounts = [account];
    render(WorkLogsView);
    await vi.waitFor(() => expect(document.querySelectorAll(".from-calendar .meeting-row").length).toBe(4));
    await vi.waitFor(() => expect(rowsShown()).toBe(3));
    const section = document.querySelector(".from-calendar")!;
    for (const row of document.querySelectorAll(".wl-row"))
      expect(row.compareDocumentPosition(section) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});
