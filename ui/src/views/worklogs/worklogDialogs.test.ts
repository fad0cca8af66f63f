import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { inTimeZone } from "../../test/timeZone";
import { worklog } from "../../test/worklog";
import { TasksStore } from "../../lib/stores/tasks.svelte";
import WorklogCreateDialog from "./WorklogCreateDialog.svelte";
import WorklogEditDialog from "./WorklogEditDialog.svelte";

let core: FakeCore;
const onClose = vi.fn();

beforeEach(() => {
  core = fakeCore();
  core.mock
    .handle("get_worklogs", () => [])
    .handle("get_pending_seconds_by_issue", () => ({}))
    .handle("get_last_worked_at_by_issue", () => ({}))
    .handle("update_worklog", () => null)
    .handle("jira_update_worklog", () => null)
    .handle("jira_move_worklog", () => null)
    .handle("jira_search_issues", () => [])
    .handle("create_worklog", (a) => {
      if (!String(a.startedAt).match(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/))
        throw `Invalid started_at: ${String(a.startedAt)}`;
      return worklog(9, String(a.startedAt), Number(a.durationSeconds));
    });
  TasksStore.items = [
    { issue_key: "ZEN-1", summary: "One" },
    { issue_key: "ZEN-2", summary: "Two" },
  ];
  onClose.mockReset();
});

afterEach(() => {
  cleanup();
  core.mock.uninstall();
  vi.useRealTimers();
});

const button = (name: string) => screen.getByRole("button", { name });
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (el: HTMLElement, value: string) => fireEvent.input(el, { target: { value } });
const settle = () => vi.waitFor(() => expect(onClose).toHaveBeenCalled());

describe("the edit dialog", () => {
  inTimeZone("Europe/Berlin");
  const pending = worklog(3, "2026-03-02T09:05:42.500+01:00", 65, "pending", { description: "d" });
  const synced = worklog(4, "2026-03-02T09:00:00+01:00", 3600, "synced", { description: "s" });

  it("saves an untouched 65-second worklog without changing anything", async () => {
    render(WorklogEditDialog, { worklog: pending, onClose });
    await fireEvent.click(button("Save"));
    await settle();
    expect(core.mock.callsOf("update_worklog")).toEqual([{ id: 3 }]);
  });

  it("sends a changed duration and start only", async () => {
    render(WorklogEditDialog, { worklog: pending, onClose });
    await type(field("Minutes"), "30");
    await type(field("Start"), "10:15");
    await fireEvent.click(button("Save"));
    await settle();
    expect(core.mock.callsOf("update_worklog")).toEqual([
      { id: 3, durationSeconds: 1800, startedAt: "2026-03-02T10:15:00+01:00" },
    ]);
  });

  it.each(["9:5", "24:00", "abc"])("refuses the start %j and sends nothing", async (start) => {
    render(WorklogEditDialog, { worklog: pending, onClose });
    await type(field("Start"), start);
    await fireEvent.click(button("Save"));
    expect(screen.getByRole("alert").textContent).toBe("Start must be a time as HH:MM (00:00 to 23:59)");
    expect(core.mock.callsOf("update_worklog")).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("moves a synced worklog only on the second click within 3.5 s", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(WorklogEditDialog, { worklog: synced, onClose });
    await fireEvent.click(screen.getByText("Change"));
    await fireEvent.click(await screen.findByText("ZEN-2"));
    await fireEvent.click(button("Save & push"));
    expect(screen.getByText("Recreates the worklog in Jira")).toBeTruthy();
    expect(core.mock.callsOf("jira_move_worklog")).toEqual([]);
    vi.advanceTimersByTime(3500);
    await vi.waitFor(() => expect(screen.queryByText("Confirm move")).toBeNull());
    await fireEvent.click(button("Save & push"));
    await fireEvent.click(button("Confirm move"));
    await settle();
    expect(core.mock.callsOf("jira_move_worklog")).toEqual([{ worklogId: 4, newIssueKey: "ZEN-2" }]);
  });

  it("edits a synced worklog in Jira with the changed note only", async () => {
    render(WorklogEditDialog, { worklog: synced, onClose });
    await type(screen.getByPlaceholderText("What did you work on?"), "new");
    await fireEvent.click(button("Save & push"));
    await settle();
    expect(core.mock.callsOf("jira_update_worklog")).toEqual([{ worklogId: 4, description: "new" }]);
  });

  it("a delete left unconfirmed for 3.5 s brings the normal footer back", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(WorklogEditDialog, { worklog: pending, onClose });
    await fireEvent.click(button("Delete"));
    expect(button("Confirm delete")).toBeTruthy();
    vi.advanceTimersByTime(3500);
    await vi.waitFor(() => expect(screen.queryByText("Confirm delete")).toBeNull());
    expect(core.mock.callsOf("delete_worklog")).toEqual([]);
  });
});

describe("the create dialog", () => {
  inTimeZone("Europe/Berlin");

  it("asks for a task, then a duration", async () => {
    render(WorklogCreateDialog, { selectedDate: "2026-03-02", selectedTime: "09:00", onClose });
    await fireEvent.click(button("Save"));
    expect(screen.getByRole("alert").textContent).toBe("Select a task");
    await fireEvent.click(await screen.findByText("ZEN-1"));
    await type(field("Minutes"), "0");
    await fireEvent.click(button("Save"));
    expect(screen.getByRole("alert").textContent).toBe("Duration must be > 0");
    expect(core.mock.callsOf("create_worklog")).toEqual([]);
  });

  it("shows the core's refusal of a start that is no time", async () => {
    render(WorklogCreateDialog, { preselectedIssue: { issue_key: "ZEN-1", summary: "One" }, selectedDate: "2026-03-02", onClose });
    await type(field("Start"), "abc");
    await fireEvent.click(button("Save"));
    await vi.waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Invalid started_at: 2026-03-02Tabc:00"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("creates with the local start and the whole minutes", async () => {
    render(WorklogCreateDialog, { preselectedIssue: { issue_key: "ZEN-1", summary: "One" }, selectedDate: "2026-03-02", selectedTime: "23:30", onClose });
    await type(field("Hours"), "1");
    await type(field("Minutes"), "0");
    expect(screen.getByText("00:30")).toBeTruthy();
    await fireEvent.click(button("Save"));
    await settle();
    expect(core.mock.callsOf("create_worklog")).toEqual([
      { issueKey: "ZEN-1", startedAt: "2026-03-02T23:30:00+01:00", durationSeconds: 3600, description: "" },
    ]);
  });
});
