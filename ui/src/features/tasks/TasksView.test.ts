import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushSync } from "svelte";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import type { JiraIssue } from "../../lib/commands/jira";
import TasksView from "./TasksView.svelte";
import { SettingsStore, TasksStore, TimerStore } from "../stores";

let core: FakeCore;
// jsdom has no layout: the list's height is read through a ResizeObserver.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
const ISSUES: JiraIssue[] = [
  { issue_key: "A-1", summary: "First", status: "To Do", original_estimate_seconds: 3600, time_spent_seconds: 4000 },
  { issue_key: "A-2", summary: "Second", status: "In Progress" },
  { issue_key: "A-3", summary: "Third", status: "Done" },
];

function connected(issues: JiraIssue[]) {
  core.mock
    .handle("settings_load_jira_config", () => ({
      jira_base_url: "https://acme.atlassian.net",
      jira_email: "a@b.test",
      jira_auth_type: "api_token",
      jira_api_token: "********",
    }))
    .handle("jira_get_myself", () => ({ accountId: "u" }))
    .handle("jira_search_issues", () => issues);
}

beforeEach(() => {
  core = fakeCore();
  core.mock
    .handle("timer_get_state", () => null)
    .handle("get_pending_seconds_by_issue", () => ({ "A-2": 120 }))
    .handle("get_last_worked_at_by_issue", () => ({}));
  TasksStore.clear();
  TasksStore.activeFilter = "all";
});
afterEach(() => {
  cleanup();
  TimerStore.current = null;
  TimerStore.known = false;
  TimerStore.elapsedSeconds = 0;
  core.mock.uninstall();
});

const RUNNING = {
  issue_key: "A-2",
  started_at: "2026-01-05T09:00:00Z",
  is_paused: false,
  description: "",
  prior_segments_secs: 0,
};
const timerPanel = () => document.querySelector("section[aria-label='Timer']");

describe("the timer panel at start-up", () => {
  // The core answers the timer's state only when the test says so.
  function heldTimerState() {
    let answer: (v: unknown) => void = () => {};
    core.mock.handle("timer_get_state", () => new Promise((r) => (answer = r)));
    return (v: unknown) => answer(v);
  }

  it.each([
    ["a running timer", RUNNING, "A-2"],
    ["no timer", null, "No active timer"],
  ])("shows nothing of the timer until the core's state is read, then %s", async (_, state, shown) => {
    connected(ISSUES);
    const answer = heldTimerState();
    render(TasksView);
    await vi.waitFor(() => expect(core.mock.callsOf("timer_get_state")).toHaveLength(1));
    expect(timerPanel()?.getAttribute("aria-busy")).toBe("true");
    expect(timerPanel()?.textContent?.trim()).toBe("");
    answer(state);
    await vi.waitFor(() => expect(timerPanel()?.textContent).toContain(shown));
    expect(timerPanel()?.hasAttribute("aria-busy")).toBe(false);
  });
});

describe("Stop & log", () => {
  it("a double click stops the timer and does nothing on what slides under the pointer", async () => {
    connected(ISSUES);
    core.mock.handle("timer_get_state", () => RUNNING).handle("timer_stop", () => null);
    render(TasksView);
    const stop = await screen.findByRole("button", { name: "Stop & log" });
    const sort = screen.getByRole("button", { name: /^Sort by/ });
    // The first click of the pair stops the timer, and the panel collapses.
    await fireEvent.mouseDown(stop, { detail: 1 });
    await fireEvent.mouseUp(stop, { detail: 1 });
    await fireEvent.click(stop, { detail: 1 });
    await vi.waitFor(() => expect(screen.getByText("No active timer")).toBeTruthy());
    expect(core.mock.callsOf("timer_stop")).toHaveLength(1);
    // The second click of the pair lands on the Sort button that slid there.
    for (const type of ["mouseDown", "mouseUp", "click", "dblClick"] as const)
      await fireEvent[type](sort, { detail: 2 });
    expect(screen.queryByRole("menu")).toBeNull();
    // A new click on it is the user's own.
    await fireEvent.mouseDown(sort, { detail: 1 });
    await fireEvent.mouseUp(sort, { detail: 1 });
    await fireEvent.click(sort, { detail: 1 });
    expect(screen.getByRole("menu", { name: "Sort by" })).toBeTruthy();
  });

  it("stopped from the keyboard, it guards nothing afterwards", async () => {
    connected(ISSUES);
    core.mock.handle("timer_get_state", () => RUNNING).handle("timer_stop", () => null);
    render(TasksView);
    const stop = await screen.findByRole("button", { name: "Stop & log" });
    // A key press on a button clicks it with detail 0.
    await fireEvent.click(stop, { detail: 0 });
    await vi.waitFor(() => expect(screen.getByText("No active timer")).toBeTruthy());
    await fireEvent.click(screen.getByRole("button", { name: /^Sort by/ }), { detail: 2 });
    expect(screen.getByRole("menu", { name: "Sort by" })).toBeTruthy();
  });
});

describe("the Tasks tab", () => {
  it("asks to connect Jira when there is no connection, and opens the settings on Jira", async () => {
    core.mock.handle("set_dock_visible", () => null).handle("focus_settings", () => true);
    render(TasksView);
    const button = await screen.findByRole("button", { name: "Connect Jira" });
    expect(screen.getByText("Jira not configured")).toBeTruthy();
    await fireEvent.click(button);
    await vi.waitFor(() => expect(core.mock.callsOf("focus_settings")).toHaveLength(1));
    expect(core.mock.callsOf("plugin:event|emit_to")).toContainEqual({
      target: "settings",
      event: "settings-open-tab",
      payload: { tab: "jira" },
    });
  });

  it("lists the filter's issues, hides Done, shows logged time and the estimate pill", async () => {
    connected(ISSUES);
    render(TasksView);
    await vi.waitFor(() => expect(document.querySelectorAll(".task-item")).toHaveLength(2));
    expect([...document.querySelectorAll(".task-item")].map((e) => (e as HTMLElement).dataset.key)).toEqual([
      "A-2",
      "A-1",
    ]);
    const first = document.querySelector(".task-item[data-key='A-1']")!;
    expect(first.querySelector(".clock-chip")?.textContent?.replace(/\s+/g, " ").trim()).toBe("1h 7m/ 1h 0m");
    expect(first.querySelector(".progress-pill")?.className).toContain("warn");
    expect(first.querySelector(".pct")?.textContent).toBe("111%");
    expect(document.querySelector(".task-item[data-key='A-2'] .clock-chip")?.textContent?.trim()).toBe("2m");
  });

  it("a status chip filters the list and the sort menu stores the mode", async () => {
    connected(ISSUES);
    render(TasksView);
    const chip = await screen.findByRole("tab", { name: "To Do" });
    await fireEvent.click(chip);
    expect([...document.querySelectorAll(".task-item")].map((e) => (e as HTMLElement).dataset.key)).toEqual(["A-1"]);
    await fireEvent.click(screen.getByRole("button", { name: "Sort by Status" }));
    await fireEvent.click(screen.getByRole("menuitemradio", { name: "Priority" }));
    await vi.waitFor(() => expect(core.table.get("task_sort_mode")).toBe("priority"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Sort by Priority" })).toBeTruthy();
  });

  it("shows a failed search in the banner", async () => {
    connected([]);
    core.mock.handle("jira_search_issues", () => {
      throw "Jira API error (400): The value 'X' does not exist for the field 'project'.";
    });
    render(TasksView);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Jira API error (400): The value 'X' does not exist for the field 'project'.",
    );
    expect(screen.getByText("No tasks found")).toBeTruthy();
  });

  it("on a slow start a connected user sees the loading state, never the prompt or an empty list", async () => {
    // A cold page: nothing read yet.
    SettingsStore.connectionKnown = false;
    SettingsStore.isConnected = false;
    let answerConfig!: (v: unknown) => void;
    let answerSearch!: (v: JiraIssue[]) => void;
    connected(ISSUES);
    core.mock
      .handle("settings_load_jira_config", () => new Promise((r) => (answerConfig = r)))
      .handle("jira_search_issues", () => new Promise<JiraIssue[]>((r) => (answerSearch = r)));
    const shown = new Set<string>();
    const look = () => {
      const text = document.body.textContent ?? "";
      for (const t of ["Jira not configured", "No tasks found", "Loading tasks"]) if (text.includes(t)) shown.add(t);
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    try {
      render(TasksView);
      look();
      await vi.waitFor(() => expect(core.mock.callsOf("settings_load_jira_config").length).toBeGreaterThan(0));
      await new Promise((r) => setTimeout(r, 20));
      expect(shown).toEqual(new Set());
      answerConfig({
        jira_base_url: "https://acme.atlassian.net",
        jira_email: "a@b.test",
        jira_auth_type: "api_token",
        jira_api_token: "********",
      });
      await vi.waitFor(() => expect(core.mock.callsOf("jira_search_issues")).toHaveLength(1));
      await vi.waitFor(() => expect(screen.getByText("Loading tasks")).toBeTruthy());
      answerSearch(ISSUES);
      await vi.waitFor(() => expect(document.querySelectorAll(".task-item")).toHaveLength(2));
      look();
    } finally {
      observer.disconnect();
    }
    expect(shown).toEqual(new Set(["Loading tasks"]));
    expect(screen.queryByText("Loading tasks")).toBeNull();
  });

  it('a row\'s "Log time manually" opens the add dialog with its issue chosen', async () => {
    connected(ISSUES);
    core.mock.handle("create_worklog", (a) => ({ id: 7, ...a })).handle("get_worklogs", () => []);
    render(TasksView);
    await vi.waitFor(() => expect(document.querySelectorAll(".task-item")).toHaveLength(2));
    const row = document.querySelector<HTMLElement>(".task-item[data-key='A-1']")!;
    await fireEvent.click(row.querySelector("button[title='Log time manually']")!);
    const dialog = await screen.findByRole("dialog", { name: "Add worklog" });
    expect(dialog.querySelector(".task .key")?.textContent).toBe("A-1");
    expect(dialog.querySelector(".task .summary")?.textContent).toBe("First");
    // The issue is chosen, so the picker stays closed.
    expect(dialog.querySelector("input[placeholder='Search tasks by key or title…']")).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(core.mock.callsOf("create_worklog")).toEqual([
      expect.objectContaining({ issueKey: "A-1", durationSeconds: 1800, description: "" }),
    ]);
  });

  it("marks the timer's row, and names the type and priority glyphs", async () => {
    connected([
      { issue_key: "A-1", summary: "First", status: "To Do", issue_type: "Bug", priority: "Highest" },
      { issue_key: "A-2", summary: "Second", status: "To Do", issue_type: "Sub-task" },
    ]);
    core.mock.handle("timer_get_state", () => ({
      issue_key: "A-2",
      started_at: null,
      is_paused: true,
      prior_segments_secs: 60,
      description: "",
    }));
    render(TasksView);
    await vi.waitFor(() => expect(document.querySelectorAll(".task-item")).toHaveLength(2));
    const glyphs = (key: string) =>
      [...document.querySelectorAll(`.task-item[data-key='${key}'] .glyphs [role=img]`)].map((e) =>
        e.getAttribute("title"),
      );
    expect(glyphs("A-1")).toEqual(["Bug", "Urgent priority"]);
    expect(glyphs("A-2")).toEqual(["Subtask"]);
    await vi.waitFor(() =>
      expect([...document.querySelectorAll(".task-item.active")].map((e) => (e as HTMLElement).dataset.key)).toEqual([
        "A-2",
      ]),
    );
    expect(document.querySelector(".task-item[data-key='A-2'] button[title='Resume']")).not.toBeNull();
  });

  it("a running timer's second changes nothing in the tab but the clock's text", async () => {
    connected(ISSUES);
    TimerStore.current = {
      issue_key: "A-1",
      started_at: "2026-01-05T09:00:00Z",
      is_paused: false,
      description: "",
      prior_segments_secs: 0,
    };
    TimerStore.elapsedSeconds = 10;
    render(TasksView);
    await vi.waitFor(() => expect(document.querySelectorAll(".task-item")).toHaveLength(2));
    flushSync();
    const clock = document.querySelector(".timer-hero .clock")!;
    const observer = new MutationObserver(() => {});
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    // Within one minute of the row's logged time (4,000 s spent + the running seconds).
    for (const seconds of [11, 12, 13]) {
      TimerStore.elapsedSeconds = seconds;
      flushSync();
    }
    const changed = observer
      .takeRecords()
      .map((r) => `${r.type} ${r.target === clock ? "clock" : ((r.target as Element).className ?? r.target.nodeName)}`);
    observer.disconnect();
    expect(changed).toEqual(["childList clock", "childList clock", "childList clock"]);
    expect(clock.textContent).toBe("00:00:13");
    expect(
      document.querySelector(".task-item[data-key='A-1'] .clock-chip")?.textContent?.replace(/\s+/g, " ").trim(),
    ).toBe("1h 7m/ 1h 0m");
  });
});
