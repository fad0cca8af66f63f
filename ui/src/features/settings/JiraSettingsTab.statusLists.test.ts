import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import JiraSettingsTab from "./JiraSettingsTab.svelte";
import { SettingsStore, TasksStore } from "../stores";

let core: FakeCore;
const messages: [string, string][] = [];
const onMessage = (text: string, kind: string) => messages.push([text, kind]);
const WRITE_FAILED = "database is locked";

beforeEach(() => {
  core = fakeCore();
  core.mock.handle("settings_set", () => {
    throw WRITE_FAILED;
  });
  messages.length = 0;
  Object.assign(SettingsStore, {
    isConnected: false,
    savedJqlFilters: [],
    hiddenStatuses: ["Done", "Canceled", "Closed"],
  });
  TasksStore.statusOrder = ["In Progress", "To Do", "Done"];
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
});

// The status lists: "Sort Order" first, "Hidden" second.
const column = (title: string) => within(screen.getByText(title, { selector: ".list-title" }).parentElement!);

describe("the status lists of the Jira section", () => {
  it.each([
    ["removing a sort-order status", () => column("Sort Order").getAllByTitle("Remove")[0]],
    ["resetting the sort order", () => column("Sort Order").getByText("Reset to default")],
    ["moving a sort-order status", () => column("Sort Order").getAllByTitle("Move down")[0]],
    ["removing a hidden status", () => column("Hidden").getAllByTitle("Remove")[0]],
    ["resetting the hidden statuses", () => column("Hidden").getByText("Reset to default")],
  ])("a failed save when %s shows its error", async (_name, control) => {
    render(JiraSettingsTab, { onMessage });
    await fireEvent.click(control());
    await expect.poll(() => messages).toEqual([[WRITE_FAILED, "error"]]);
    expect(core.mock.callsOf("settings_set")).toHaveLength(1);
  });
});
