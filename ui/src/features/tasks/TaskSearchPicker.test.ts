import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { installBridgeMock, type BridgeMock } from "../../lib/bridge-mock";
import { type JiraIssue } from "./tasksStore.svelte";
import TaskSearchPicker from "./TaskSearchPicker.svelte";
import { CoreError } from "../../lib/errors";
import { TasksStore } from "../stores";

let mock: BridgeMock;
let remote: JiraIssue[] | string;

const issue = (issue_key: string, summary: string, issue_type = "Task"): JiraIssue => ({
  issue_key,
  summary,
  issue_type,
});

beforeEach(() => {
  vi.useFakeTimers();
  remote = [];
  mock = installBridgeMock();
  mock.handle("jira_search_issues", () => {
    if (typeof remote === "string") throw remote;
    return remote;
  });
  TasksStore.items = [issue("ABC-1", "Fix login page"), issue("ABC-2", "Write release notes", "Bug")];
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  TasksStore.items = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function picker(value = "") {
  const onSelect = vi.fn();
  const r = render(TaskSearchPicker, { value, onSelect });
  const field = screen.getByPlaceholderText("Search tasks by key or title…") as HTMLInputElement;
  const keys = () => [...r.container.querySelectorAll(".pr-key")].map((e) => e.textContent);
  const searches = () => mock.callsOf("jira_search_issues");
  return { onSelect, field, keys, searches, container: r.container };
}

const typeInto = (field: HTMLInputElement, value: string) => fireEvent.input(field, { target: { value } });

describe("TaskSearchPicker", () => {
  it("searches once at start and focuses its field", async () => {
    const { field, searches, keys } = picker("ABC-2");
    await vi.advanceTimersByTimeAsync(0);
    expect(searches()).toEqual([
      { jql: "assignee = currentUser() AND updated >= -30d ORDER BY updated DESC", maxResults: 20 },
    ]);
    expect(document.activeElement).toBe(field);
    expect(keys()).toEqual(["ABC-1", "ABC-2"]);
    expect(document.querySelector(".row.active .pr-key")?.textContent).toBe("ABC-2");
  });

  it("filters locally at once and asks Jira 250 ms after the last keystroke", async () => {
    const { field, searches, keys } = picker();
    await vi.advanceTimersByTimeAsync(0);
    remote = [issue("XYZ-9", "Login for partners"), issue("ABC-1", "Fix login page")];
    await typeInto(field, "lo");
    await vi.advanceTimersByTimeAsync(100);
    await typeInto(field, "login");
    expect(keys()).toEqual(["ABC-1"]);
    await vi.advanceTimersByTimeAsync(249);
    expect(searches()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(searches().at(-1)).toEqual({
      jql: '(key = "login" OR summary ~ "login") ORDER BY updated DESC',
      maxResults: 20,
    });
    // The local match first, then the remote one it doesn't hold.
    expect(keys()).toEqual(["ABC-1", "XYZ-9"]);
    const marks = [...document.querySelectorAll(".pr-title mark")].map((m) => m.textContent);
    expect(marks).toEqual(["login", "Login"]);
  });

  it("Enter chooses the first row; with no rows it does nothing", async () => {
    const { field, onSelect } = picker();
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.keyDown(field, { key: "Enter" });
    expect(onSelect.mock.calls).toEqual([[{ issue_key: "ABC-1", summary: "Fix login page" }]]);
    await typeInto(field, "nothing like it");
    await fireEvent.keyDown(field, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it("tells what it is doing when the list is empty", async () => {
    TasksStore.items = [];
    let answer: (v: JiraIssue[]) => void = () => {};
    mock.handle("jira_search_issues", () => new Promise((r) => (answer = r)));
    const { field, container } = picker();
    const hint = () => container.querySelector(".empty")?.textContent?.replace(/\s+/g, " ").trim();
    expect(hint()).toBe("Searching…");
    answer([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(hint()).toBe("No tasks");
    await typeInto(field, 'a"b');
    answer([]);
    expect(hint()).toBe('No tasks match "a"b"');
  });

  it("the clear button empties the field and searches at once", async () => {
    const { field, searches } = picker();
    await vi.advanceTimersByTimeAsync(0);
    await typeInto(field, "abc");
    await fireEvent.click(screen.getByTitle("Clear"));
    expect(field.value).toBe("");
    expect(document.activeElement).toBe(field);
    await vi.advanceTimersByTimeAsync(1000);
    // The start, the clear: the pending search for "abc" was cancelled.
    expect(searches().map((s) => s.jql)).toEqual([
      "assignee = currentUser() AND updated >= -30d ORDER BY updated DESC",
      "assignee = currentUser() AND updated >= -30d ORDER BY updated DESC",
    ]);
    expect(screen.queryByTitle("Clear")).toBeNull();
  });

  it.each([
    ["answers before the newest", true, [issue("OLD-1", "Payroll")]],
    ["answers after the newest", false, [issue("OLD-1", "Payroll")]],
    ["fails after the newest", false, "Jira API error (500)"],
  ] as const)("an older search that %s never shows", async (_name, olderFirst, older) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    TasksStore.items = [];
    const answers: ((v: readonly JiraIssue[] | string) => void)[] = [];
    mock.handle(
      "jira_search_issues",
      () => new Promise((resolve, reject) => answers.push((v) => (typeof v === "string" ? reject(v) : resolve(v)))),
    );
    const { field, keys, container } = picker();
    const hint = () => container.querySelector(".empty")?.textContent?.trim() ?? null;
    answers[0]([]);
    await typeInto(field, "pay");
    await vi.advanceTimersByTimeAsync(250);
    await typeInto(field, "payments");
    await vi.advanceTimersByTimeAsync(250);
    expect(answers).toHaveLength(3);
    const [, answerOlder, answerNewest] = answers;
    if (olderFirst) {
      answerOlder(older);
      await vi.advanceTimersByTimeAsync(0);
      expect([keys(), hint()]).toEqual([[], "Searching…"]);
    }
    answerNewest([issue("PAY-1", "Payments gateway")]);
    await vi.advanceTimersByTimeAsync(0);
    if (!olderFirst) {
      answerOlder(older);
      await vi.advanceTimersByTimeAsync(0);
    }
    expect([keys(), hint()]).toEqual([["PAY-1"], null]);
  });

  it("a failed search is logged and keeps the local matches", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    remote = "Jira not configured. Go to Settings to set up connection.";
    const { keys } = picker();
    await vi.advanceTimersByTimeAsync(0);
    expect(keys()).toEqual(["ABC-1", "ABC-2"]);
    expect(log).toHaveBeenCalledWith(
      "Task picker search failed:",
      new CoreError("internal", "Jira not configured. Go to Settings to set up connection."),
    );
  });

  it("cancels a pending search when it goes away", async () => {
    const { field, searches } = picker();
    await vi.advanceTimersByTimeAsync(0);
    await typeInto(field, "abc");
    cleanup();
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches()).toHaveLength(1);
  });
});
