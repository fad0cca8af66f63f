import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, rejectionOf, type FakeCore } from "../../test/fakeCore";
import type { Worklog } from "../../lib/commands/worklogs";
import { WorklogsStoreImpl } from "./worklogsStore.svelte";
import { CoreError } from "../../lib/errors";
import { TasksStore } from "../stores";

let core: FakeCore;

function row(id: number, issue_key: string, duration_seconds: number, sync_status: Worklog["sync_status"]): Worklog {
  return {
    id,
    issue_key,
    started_at: "2026-03-02T09:00:00+01:00",
    duration_seconds,
    description: "",
    sync_status,
    jira_worklog_id: null,
    sync_error: null,
    sync_error_code: null,
    created_at: "",
    updated_at: "",
    issue_summary: null,
    issue_parent_key: null,
    issue_parent_summary: null,
    issue_status: null,
    calendar_event_title: null,
    calendar_event_color: null,
  };
}

beforeEach(() => {
  core = fakeCore();
  core.mock
    .handle("get_worklogs", () => [])
    .handle("get_pending_seconds_by_issue", () => ({}))
    .handle("get_last_worked_at_by_issue", () => ({}));
  TasksStore.optimisticPushedByKey = {};
});

afterEach(() => {
  core.mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("refresh", () => {
  it("reads every worklog before a filter is set, then keeps the last filter", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    await store.refresh();
    await store.refresh({ date: "2026-03-02" });
    await store.refresh();
    expect(core.mock.callsOf("get_worklogs")).toEqual([
      { filter: null },
      { filter: { date: "2026-03-02" } },
      { filter: { date: "2026-03-02" } },
    ]);
  });

  it("keeps each previous value when its own call fails", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    store.items = [row(1, "A-1", 60, "pending")];
    TasksStore.lastWorkedAtByIssue = { "A-1": 5 };
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    core.mock
      .handle("get_worklogs", () => {
        throw "disk";
      })
      .handle("get_pending_seconds_by_issue", () => ({ "A-1": 60 }))
      .handle("get_last_worked_at_by_issue", () => {
        throw "gone";
      });
    await store.refresh();
    expect(store.items.map((w) => w.id)).toEqual([1]);
    expect(store.pendingSecondsByIssue).toEqual({ "A-1": 60 });
    expect(TasksStore.lastWorkedAtByIssue).toEqual({ "A-1": 5 });
    expect(log.mock.calls.map((c) => c[0])).toEqual([
      "Failed to fetch worklogs:",
      "Failed to fetch last-worked aggregate:",
    ]);
  });
});

describe("push and credit", () => {
  it("credits the fallback when the worklog is not in the list", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    core.mock.handle("jira_push_worklog", () => null);
    await store.push(42, { issueKey: "B-2", seconds: 900 });
    expect(TasksStore.optimisticPushedByKey).toEqual({ "B-2": 900 });
  });

  it("passes a push failure on, lists the row with the failure it stored, and credits nothing", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    store.items = [row(1, "A-1", 60, "pending")];
    store.toggleSelect(1);
    const failed = { ...row(1, "A-1", 60, "error"), sync_error: "Jira API error (400): nope" };
    core.mock
      .handle("get_worklogs", () => [failed])
      .handle("jira_push_worklog", () => {
        throw "Jira API error (400): nope";
      });
    expect(await rejectionOf(store.push(1))).toEqual(new CoreError("internal", "Jira API error (400): nope"));
    expect(store.selectedIds.has(1)).toBe(true);
    expect(core.mock.callsOf("get_worklogs")).toHaveLength(1);
    expect(store.items.map((w) => [w.sync_status, w.sync_error])).toEqual([["error", "Jira API error (400): nope"]]);
    expect(TasksStore.optimisticPushedByKey).toEqual({});
  });

  it("pushAll credits only the ids the core reports as pushed", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    store.items = [row(1, "A-1", 600, "error"), row(2, "A-1", 300, "pending"), row(3, "C-3", 120, "synced")];
    core.mock.handle("jira_push_all_pending", () => ({
      total: 1,
      success: 1,
      failed: 0,
      errors: [],
      successful_ids: [2, 99],
    }));
    const summary = await store.pushAll("2026-03-02");
    expect(summary.success).toBe(1);
    expect(core.mock.callsOf("jira_push_all_pending")).toEqual([{ date: "2026-03-02" }]);
    expect(TasksStore.optimisticPushedByKey).toEqual({ "A-1": 300 });
  });

  it("pushSelected goes on after a failure and answers the summary", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    store.items = [row(1, "A-1", 60, "pending"), row(2, "B-2", 120, "pending")];
    store.toggleSelect(2);
    store.toggleSelect(1);
    core.mock.handle("jira_push_worklog", (a) => {
      if (a.worklogId === 2) throw "B-2: refused";
      return null;
    });
    const summary = await store.pushSelected();
    expect(core.mock.callsOf("jira_push_worklog")).toEqual([{ worklogId: 2 }, { worklogId: 1 }]);
    expect(summary).toEqual({ total: 2, success: 1, failed: 1, errors: ["B-2: refused"], successful_ids: [1] });
    expect(store.selectedCount).toBe(0);
    expect(TasksStore.optimisticPushedByKey).toEqual({ "A-1": 60 });
  });
});

describe("deleteSelected", () => {
  it("answers 3/2/1, clears the selection and sends one calendar notice", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    for (const id of [1, 2, 3]) store.toggleSelect(id);
    core.mock.handle("delete_worklog", (a) => {
      if (a.id === 2) throw "Cannot delete a synced worklog";
      return null;
    });
    const summary = await store.deleteSelected();
    expect(summary).toEqual({ total: 3, success: 2, failed: 1, errors: ["Cannot delete a synced worklog"] });
    expect(store.selectedCount).toBe(0);
    expect(core.events()).toEqual([["settings-changed", { refreshCalendar: true }]]);
  });
});

describe("moveAndSync", () => {
  it("re-reads the list after a failed move", async () => {
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    core.mock.handle("jira_move_worklog", () => {
      throw "Deleted from the old task but couldn't be recreated on X-1 — kept as a pending draft: 500";
    });
    await rejectionOf(store.moveAndSync(1, "X-1", 60, "", "2026-03-02T09:00:00+01:00"));
    expect(core.mock.callsOf("get_worklogs")).toHaveLength(1);
  });
});

describe("note edits", () => {
  it("saves two rows typed within 500 ms once each, with the last text", async () => {
    vi.useFakeTimers();
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    store.items = [row(1, "A-1", 60, "pending"), row(2, "A-1", 60, "pending")];
    core.mock.handle("update_worklog", () => null);
    store.updateDescription(1, "a");
    store.updateDescription(1, "ab");
    await vi.advanceTimersByTimeAsync(200);
    store.updateDescription(2, "x");
    expect(store.items.map((w) => w.description)).toEqual(["ab", "x"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.mock.callsOf("update_worklog")).toEqual([
      { id: 1, description: "ab" },
      { id: 2, description: "x" },
    ]);
  });

  it("the typed note wins over a refresh that lands inside the pause, on screen and in the flush", async () => {
    vi.useFakeTimers();
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    const listed = { ...row(1, "A-1", 60, "pending"), description: "old note" };
    store.items = [listed];
    core.mock.handle("get_worklogs", () => [listed]).handle("update_worklog", () => null);
    store.updateDescription(1, "new note");
    await vi.advanceTimersByTimeAsync(100);
    await store.refresh();
    expect(store.items.map((w) => w.description)).toEqual(["new note"]);
    await store.flushPendingDescriptions();
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.mock.callsOf("update_worklog")).toEqual([{ id: 1, description: "new note" }]);
    // Once saved, a refresh shows the core's text again.
    await store.refresh();
    expect(store.items.map((w) => w.description)).toEqual(["old note"]);
  });

  it("a focus flush saves at once and not again later, even for a row that left the list", async () => {
    vi.useFakeTimers();
    const store = new WorklogsStoreImpl({ tasks: TasksStore });
    store.items = [row(1, "A-1", 60, "pending"), row(2, "A-1", 60, "pending")];
    core.mock.handle("update_worklog", () => null);
    store.updateDescription(1, "note");
    store.updateDescription(2, "other day");
    store.items = [store.items[0]];
    await vi.advanceTimersByTimeAsync(100);
    await store.flushPendingDescriptions();
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.mock.callsOf("update_worklog")).toEqual([
      { id: 1, description: "note" },
      { id: 2, description: "other day" },
    ]);
  });
});
