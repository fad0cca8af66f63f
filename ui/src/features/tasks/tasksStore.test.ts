import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import type { JiraIssue } from "../../lib/commands/jira";
import {
  TasksStoreImpl,
  availableStatuses,
  priorityRank,
  sortItems,
  typeRank,
  type SortInputs,
} from "./tasksStore.svelte";
import { ReminderStore, SettingsStore } from "../stores";

let core: FakeCore;
beforeEach(() => {
  core = fakeCore();
});
afterEach(() => core.mock.uninstall());

const issue = (issue_key: string, fields: Partial<JiraIssue> = {}): JiraIssue => ({
  issue_key,
  summary: `Summary of ${issue_key}`,
  ...fields,
});

function inputs(items: JiraIssue[], over: Partial<SortInputs> = {}): SortInputs {
  return {
    items,
    hiddenStatuses: ["Done", "Canceled"],
    searchQuery: "",
    activeFilter: "all",
    pinnedKeys: new Set(),
    sortMode: "status",
    statusOrder: ["In Progress", "Reopened", "Ready for Develop"],
    lastWorkedAtByIssue: {},
    activeIssueKey: null,
    ...over,
  };
}
const keys = (list: JiraIssue[]) => list.map((i) => i.issue_key);

describe("ranks", () => {
  it.each([
    ["Bug", 0],
    ["User Story", 1],
    ["Task", 2],
    ["Sub-task", 3],
    ["Epic", 4],
    [null, 2],
  ])("type %s → %i", (t, rank) => expect(typeRank(t)).toBe(rank));
  it.each([
    ["Blocker", 0],
    ["Highest", 0],
    ["Major", 1],
    ["High", 1],
    ["Medium", 2],
    ["Trivial", 3],
    [null, 2],
  ])("priority %s → %i", (p, rank) => expect(priorityRank(p)).toBe(rank));
});

describe("sortedItems", () => {
  const items = [
    issue("A-1", {
      status: "To Do",
      issue_type: "Epic",
      priority: "Low",
      created: "2026-01-01",
      updated: "2026-03-01",
    }),
    issue("A-2", {
      status: "in progress",
      issue_type: "Bug",
      priority: "High",
      created: "2026-02-01",
      updated: "2026-01-01",
    }),
    issue("A-3", { status: "Done", issue_type: "Story" }),
    issue("A-4", { status: null, issue_type: "Task", summary: "Fix the WIDGET" }),
    issue("A-5", { status: "Reopened", issue_type: "Bug", priority: "Highest", created: "2026-03-01" }),
  ];

  it.each([
    ["status, unlisted and missing last, ties in Jira's order", {}, ["A-2", "A-5", "A-1", "A-4"]],
    ["type", { sortMode: "type" }, ["A-2", "A-5", "A-4", "A-1"]],
    ["priority", { sortMode: "priority" }, ["A-5", "A-2", "A-4", "A-1"]],
    ["created, newest first", { sortMode: "created" }, ["A-5", "A-2", "A-1", "A-4"]],
    ["updated, newest first, missing ones in Jira's order", { sortMode: "updated" }, ["A-1", "A-2", "A-4", "A-5"]],
    [
      "last worked, the timer's issue first even if never logged",
      { sortMode: "lastWorked", lastWorkedAtByIssue: { "A-1": 5, "A-5": 9 }, activeIssueKey: "A-4" },
      ["A-4", "A-5", "A-1", "A-2"],
    ],
    ["pinned first", { pinnedKeys: new Set(["A-4"]) }, ["A-4", "A-2", "A-5", "A-1"]],
    ["search in key or summary, any case", { searchQuery: "  widget " }, ["A-4"]],
    ["status chip, any case", { activeFilter: "IN PROGRESS" }, ["A-2"]],
    ["a pinned hidden status stays hidden", { pinnedKeys: new Set(["A-3"]) }, ["A-2", "A-5", "A-1", "A-4"]],
  ] as const)("%s", (_name, over, expected) => {
    expect(keys(sortItems(inputs(items, over as Partial<SortInputs>)))).toEqual(expected);
  });

  it("available statuses: distinct, not hidden, by the status order then by name", () => {
    expect(
      availableStatuses(
        [...items, issue("A-6", { status: "IN PROGRESS" }), issue("A-7", { status: "Backlog" })],
        ["Done"],
        ["In Progress", "Reopened"],
      ),
    ).toEqual(["in progress", "Reopened", "Backlog", "To Do"]);
  });
});

describe("refresh", () => {
  it("keeps only the newest refresh's answer, and never a failure of an overtaken one", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const failures: ((e: unknown) => void)[] = [];
    core.mock.handle(
      "jira_search_issues",
      () =>
        new Promise((resolve, reject) => {
          answers.push(resolve);
          failures.push(reject);
        }),
    );
    const store = new TasksStoreImpl({ settings: SettingsStore, reminder: ReminderStore });
    const first = store.refresh();
    const second = store.refresh();
    await new Promise((r) => setTimeout(r, 0));
    answers[1]([issue("NEW-1")]);
    await second;
    failures[0]("Request failed: timeout");
    await first;
    expect(keys(store.items)).toEqual(["NEW-1"]);
    expect(store.error).toBeNull();
    expect(store.isLoading).toBe(false);
    expect(core.mock.callsOf("jira_search_issues")[0]).toEqual({ jql: SettingsStore.jqlFilter });
  });

  it("a failure keeps the items and shows the text; success resets the chip and the credits", async () => {
    const store = new TasksStoreImpl({ settings: SettingsStore, reminder: ReminderStore });
    store.items = [issue("OLD-1", { status: "Review" })];
    core.mock.handle("jira_search_issues", () => {
      throw "Jira API error (400): bad JQL";
    });
    await store.refresh();
    expect(store.error).toBe("Jira API error (400): bad JQL");
    expect(keys(store.items)).toEqual(["OLD-1"]);

    store.activeFilter = "Review";
    store.creditOptimisticPushed("OLD-1", 600);
    core.mock.handle("jira_search_issues", () => [issue("OLD-1", { status: "Done" })]);
    await store.refresh({ silent: true });
    expect(store.activeFilter).toBe("all");
    expect(store.optimisticPushedByKey).toEqual({});
    expect(store.lastLoadedAt).toBeGreaterThan(0);
  });
});

describe("stored choices", () => {
  it("init reads the order, pins and a known sort mode; unreadable values change nothing", async () => {
    core.table.set("status_sort_order", '["Review","Done"]');
    core.table.set("pinned_issues", "not json");
    core.table.set("task_sort_mode", "sideways");
    const store = new TasksStoreImpl({ settings: SettingsStore, reminder: ReminderStore });
    await store.init();
    expect(store.statusOrder).toEqual(["Review", "Done"]);
    expect(store.pinnedKeys.size).toBe(0);
    expect(store.sortMode).toBe("status");
  });

  it("pinning stores the set and spotlights the new pin", async () => {
    const store = new TasksStoreImpl({ settings: SettingsStore, reminder: ReminderStore });
    await store.togglePin("A-1");
    expect(core.table.get("pinned_issues")).toBe('["A-1"]');
    expect(store.spotlight?.key).toBe("A-1");
    await store.togglePin("A-1");
    expect(core.table.get("pinned_issues")).toBe("[]");
  });
});
