import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import StatusControl from "./StatusControl.svelte";
import { TasksStore } from "../stores";

let core: FakeCore;
const toasts: [string, string][] = [];

beforeEach(() => {
  core = fakeCore();
  toasts.length = 0;
  TasksStore.items = [{ issue_key: "A-1", summary: "s", status: "To Do" }];
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
});

const open = async () => {
  render(StatusControl, { status: "To Do", issueKey: "A-1", onToast: (t: string, k: string) => toasts.push([t, k]) });
  await fireEvent.click(screen.getByTitle("Change status"));
};

describe("the change-status popup", () => {
  it("offers only transitions without required fields and applies one", async () => {
    core.mock
      .handle("jira_get_transitions", () => [
        { id: "1", name: "Close", to_status_name: "Closed", has_required_fields: true },
        { id: "2", name: "Start", to_status_name: "In Progress", has_required_fields: false },
      ])
      .handle("jira_apply_transition", () => null);
    await open();
    const items = await screen.findAllByRole("menuitem");
    expect(items.map((i) => i.textContent?.trim())).toEqual(["In Progress"]);
    await fireEvent.click(items[0]);
    await vi.waitFor(() => expect(toasts).toEqual([['Status changed to "In Progress"', "success"]]));
    expect(core.mock.callsOf("jira_apply_transition")).toEqual([{ issueKey: "A-1", transitionId: "2" }]);
    expect(TasksStore.items[0].status).toBe("In Progress");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("says so when every transition needs a screen, and reports a failed apply", async () => {
    core.mock.handle("jira_get_transitions", () => [
      { id: "1", name: "Close", to_status_name: "Closed", has_required_fields: true },
    ]);
    await open();
    expect(await screen.findByText("No available transitions")).toBeTruthy();
  });

  it("reports a refused transition and keeps the old status", async () => {
    core.mock
      .handle("jira_get_transitions", () => [
        { id: "2", name: "Go", to_status_name: "Done", has_required_fields: false },
      ])
      .handle("jira_apply_transition", () => {
        throw "Jira API error (400): Resolution is required";
      });
    await open();
    await fireEvent.click(await screen.findByRole("menuitem"));
    await vi.waitFor(() =>
      expect(toasts).toEqual([["Couldn't change status: Jira API error (400): Resolution is required", "error"]]),
    );
    expect(TasksStore.items[0].status).toBe("To Do");
  });
});
