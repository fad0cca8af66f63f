import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { inTimeZone } from "../../test/timeZone";
import { worklog } from "../../test/worklog";
import WorklogCreateDialog from "./WorklogCreateDialog.svelte";
import WorklogEditDialog from "./WorklogEditDialog.svelte";
import { TasksStore } from "../stores";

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
    render(WorklogCreateDialog, {
      preselectedIssue: { issue_key: "ZEN-1", summary: "One" },
      selectedDate: "2026-03-02",
      onClose,
    });
    await type(field("Start"), "abc");
    await fireEvent.click(button("Save"));
    await vi.waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Invalid started_at: 2026-03-02Tabc:00"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("creates with the local start and the whole minutes", async () => {
    render(WorklogCreateDialog, {
      preselectedIssue: { issue_key: "ZEN-1", summary: "One" },
      selectedDate: "2026-03-02",
      selectedTime: "23:30",
      onClose,
    });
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

describe("the dialogs' keyboard", () => {
  inTimeZone("Europe/Berlin");
  const pending = worklog(3, "2026-03-02T09:05:00+01:00", 1800, "pending", { description: "d" });

  it("create: the picker's search takes the focus and Enter there picks, not saves", async () => {
    render(WorklogCreateDialog, { selectedDate: "2026-03-02", selectedTime: "09:00", onClose });
    const search = screen.getByPlaceholderText("Search tasks by key or title…");
    await vi.waitFor(() => expect(document.activeElement).toBe(search));
    await fireEvent.keyDown(search, { key: "Enter" });
    expect(document.querySelector(".task .key")?.textContent).toBe("ZEN-1");
    expect(core.mock.callsOf("create_worklog")).toEqual([]);
    // Now the form is complete: Enter in a field saves.
    await fireEvent.keyDown(field("Minutes"), { key: "Enter" });
    await settle();
    expect(core.mock.callsOf("create_worklog")).toEqual([
      { issueKey: "ZEN-1", startedAt: "2026-03-02T09:00:00+01:00", durationSeconds: 1800, description: "" },
    ]);
  });

  it("create: Enter in the note is a new line, Ctrl+Enter saves, and a refused save keeps the dialog", async () => {
    render(WorklogCreateDialog, {
      preselectedIssue: { issue_key: "ZEN-1", summary: "One" },
      selectedDate: "2026-03-02",
      onClose,
    });
    // The issue is chosen: the first field is the start.
    await vi.waitFor(() => expect(document.activeElement).toBe(field("Start")));
    const note = screen.getByPlaceholderText("What did you work on?");
    await fireEvent.keyDown(note, { key: "Enter" });
    expect(core.mock.callsOf("create_worklog")).toEqual([]);
    await type(field("Minutes"), "0");
    await fireEvent.keyDown(note, { key: "Enter", ctrlKey: true });
    expect(screen.getByRole("alert").textContent).toBe("Duration must be > 0");
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.keyDown(note, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("create: Escape closes an open date picker first, then the dialog", async () => {
    render(WorklogCreateDialog, {
      preselectedIssue: { issue_key: "ZEN-1", summary: "One" },
      selectedDate: "2026-03-02",
      onClose,
    });
    await fireEvent.click(screen.getByLabelText("Date: 2026-03-02"));
    expect(screen.getByRole("dialog", { name: "Choose date" })).toBeTruthy();
    await fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Choose date" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "create",
      () => render(WorklogCreateDialog, { selectedDate: "2026-03-02", selectedTime: "09:00", onClose }),
      ".task",
    ],
    ["edit", () => render(WorklogEditDialog, { worklog: pending, onClose }), ".rest"],
  ])("%s: Escape in the task picker closes the picker only, what was typed stays", async (_, open, taskButton) => {
    open();
    const opener = document.querySelector<HTMLElement>(taskButton)!;
    if (!document.querySelector(".picker-wrap")) await fireEvent.click(opener);
    const note = screen.getByPlaceholderText("What did you work on?") as HTMLTextAreaElement;
    await type(note, "kept");
    const search = screen.getByPlaceholderText("Search tasks by key or title…");
    search.focus();
    await fireEvent.keyDown(search, { key: "Escape" });
    expect(document.querySelector(".picker-wrap")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(note.value).toBe("kept");
    await vi.waitFor(() => expect(document.activeElement).toBe(opener));
    await fireEvent.keyDown(opener, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("edit: Enter saves; with the delete confirmation up, Escape dismisses it and Enter confirms it", async () => {
    core.mock.handle("delete_worklog", () => null);
    const { unmount } = render(WorklogEditDialog, { worklog: pending, onClose });
    await vi.waitFor(() => expect(document.activeElement).toBe(field("Start")));
    await fireEvent.click(button("Delete"));
    await fireEvent.keyDown(field("Start"), { key: "Escape" });
    expect(screen.queryByText("Confirm delete")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.click(button("Delete"));
    await fireEvent.keyDown(field("Start"), { key: "Enter" });
    await settle();
    expect(core.mock.callsOf("delete_worklog")).toEqual([{ id: 3 }]);
    expect(core.mock.callsOf("update_worklog")).toEqual([]);
    unmount();
    onClose.mockReset();
    render(WorklogEditDialog, { worklog: pending, onClose });
    await type(field("Minutes"), "45");
    await fireEvent.keyDown(field("Minutes"), { key: "Enter" });
    await settle();
    expect(core.mock.callsOf("update_worklog")).toEqual([{ id: 3, durationSeconds: 2700 }]);
  });

  it("gives the focus back to the control that opened the dialog", async () => {
    const opener = document.createElement("button");
    opener.textContent = "Edit";
    document.body.appendChild(opener);
    opener.focus();
    const { unmount } = render(WorklogEditDialog, { worklog: pending, onClose });
    await vi.waitFor(() => expect(document.activeElement).toBe(field("Start")));
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("the task picker inside the dialogs", () => {
  inTimeZone("Europe/Berlin");
  beforeEach(() => vi.useFakeTimers());
  const synced = worklog(4, "2026-03-02T09:00:00+01:00", 3600, "synced", { description: "s" });
  const search = () => screen.getByPlaceholderText("Search tasks by key or title…") as HTMLInputElement;
  const keys = () => [...document.querySelectorAll(".pr-key")].map((e) => e.textContent);
  const hint = () => document.querySelector(".picker .empty")?.textContent?.replace(/\s+/g, " ").trim() ?? null;
  const searches = () => core.mock.callsOf("jira_search_issues");

  // Each dialog opened on worklog 4, and what saving it would send.
  const dialogs = {
    duplicate: {
      open: () => render(WorklogCreateDialog, { duplicateOf: synced, onClose }),
      saves: () => core.mock.callsOf("create_worklog"),
    },
    "edit of a synced worklog": {
      open: () => render(WorklogEditDialog, { worklog: synced, onClose }),
      saves: () => [...core.mock.callsOf("jira_update_worklog"), ...core.mock.callsOf("jira_move_worklog")],
    },
  } as const;
  const togglePicker = () => fireEvent.click(screen.getByText("Change"));

  describe.each(Object.entries(dialogs))("%s", (_name, dialog) => {
    it.each([
      ["a query that matches nothing", "XYZ-999", true],
      ["a query before Jira answers", "XYZ-999", false],
      ["the empty query before Jira answers, with no tasks loaded", "", false],
    ])("Enter with %s takes nothing and saves nothing", async (_case, query, answered) => {
      if (!query) TasksStore.items = [];
      const answers: ((v: unknown) => void)[] = [];
      core.mock.handle("jira_search_issues", () => new Promise((r) => answers.push(r)));
      dialog.open();
      await togglePicker();
      await vi.advanceTimersByTimeAsync(0);
      if (query) {
        answers[0]([]);
        await type(search(), query);
        await vi.advanceTimersByTimeAsync(250);
        if (answered) answers[1]([]);
        await vi.advanceTimersByTimeAsync(0);
      }
      expect([keys(), hint()]).toEqual([[], answered ? 'No tasks match "XYZ-999"' : "Searching…"]);
      await fireEvent.keyDown(search(), { key: "Enter" });
      await vi.advanceTimersByTimeAsync(0);
      expect(dialog.saves()).toEqual([]);
      expect(onClose).not.toHaveBeenCalled();
      // The picker stays open over the old task, waiting for a choice.
      expect(search().isConnected).toBe(true);
      expect(document.querySelector(".task")?.textContent).toContain("ZEN-4");
    });

    it("asks Jira for the empty query once, the first time the picker opens", async () => {
      core.mock.handle("jira_search_issues", () => [{ issue_key: "ZEN-7", summary: "Seven" }]);
      dialog.open();
      await vi.advanceTimersByTimeAsync(0);
      expect(searches()).toEqual([]);
      await togglePicker();
      await vi.advanceTimersByTimeAsync(0);
      expect(keys()).toEqual(["ZEN-1", "ZEN-2", "ZEN-7"]);
      await togglePicker();
      await togglePicker();
      await vi.advanceTimersByTimeAsync(1000);
      expect(keys()).toEqual(["ZEN-1", "ZEN-2", "ZEN-7"]);
      expect(searches()).toHaveLength(1);
      // A typed query is searched; closing clears it and the first answer shows again.
      await type(search(), "Se");
      await vi.advanceTimersByTimeAsync(250);
      expect(searches()).toHaveLength(2);
      await togglePicker();
      await togglePicker();
      await vi.advanceTimersByTimeAsync(1000);
      expect([search().value, keys(), searches().length]).toEqual(["", ["ZEN-1", "ZEN-2", "ZEN-7"], 2]);
    });
  });

  it("the create dialog whose picker starts open asks once too", async () => {
    render(WorklogCreateDialog, { selectedDate: "2026-03-02", onClose });
    await vi.advanceTimersByTimeAsync(0);
    expect(searches()).toHaveLength(1);
    await fireEvent.click(screen.getByText("Pick"));
    await fireEvent.click(screen.getByText("Pick"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches()).toHaveLength(1);
  });

  it.each([
    ["duplicate", "No tasks", null],
    ["edit of a synced worklog", null, "✓"],
  ] as const)("%s: the empty list says %j, the current task's row is marked %j", async (name, empty, check) => {
    TasksStore.items = [];
    dialogs[name].open();
    await togglePicker();
    await vi.advanceTimersByTimeAsync(0);
    expect(hint()).toBe(empty);
    await togglePicker();
    TasksStore.items = [
      { issue_key: "ZEN-1", summary: "One" },
      { issue_key: "ZEN-4", summary: "Four" },
    ];
    await togglePicker();
    const current = document.querySelector(".row.active");
    expect(current?.querySelector(".pr-key")?.textContent).toBe("ZEN-4");
    expect(document.querySelectorAll(".row .check")).toHaveLength(check ? 1 : 0);
    expect(current?.querySelector(".check")?.textContent ?? null).toBe(check);
  });
});
