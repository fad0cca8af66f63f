import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import JiraSettingsTab from "./JiraSettingsTab.svelte";
import { SettingsStore } from "../stores";

let core: FakeCore;
const onMessage = vi.fn();
const FILTERS = [{ id: "f1", name: "My tasks", jql: "assignee = currentUser() ORDER BY updated DESC" }];

beforeEach(() => {
  core = fakeCore({ saved_jql_filters: JSON.stringify(FILTERS), active_jql_filter_id: "f1" });
  core.mock.handle("plugin:event|emit", () => null);
  Object.assign(SettingsStore, { isConnected: false, savedJqlFilters: FILTERS, activeJqlFilterId: "f1" });
  onMessage.mockReset();
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
});

describe("the saved filters' keyboard", () => {
  it('the add form takes the focus, adds on Enter, and Escape gives the focus back to "+ Add filter"', async () => {
    render(JiraSettingsTab, { onMessage });
    const addButton = () => screen.getByRole("button", { name: "+ Add filter" });
    addButton().focus();
    await fireEvent.click(addButton());
    const name = () => screen.getAllByPlaceholderText("Filter name").at(-1) as HTMLInputElement;
    await vi.waitFor(() => expect(document.activeElement).toBe(name()));
    // Nothing to add without a name: Enter does nothing.
    await fireEvent.keyDown(name(), { key: "Enter" });
    expect(core.table.get("saved_jql_filters")).toBe(JSON.stringify(FILTERS));
    await fireEvent.keyDown(name(), { key: "Escape" });
    await vi.waitFor(() => expect(document.activeElement).toBe(addButton()));

    await fireEvent.click(addButton());
    await fireEvent.input(name(), { target: { value: "Bugs" } });
    await fireEvent.input(screen.getByPlaceholderText("JQL"), { target: { value: "type = Bug" } });
    // Enter in the JQL is a new line; in the name it adds.
    await fireEvent.keyDown(screen.getByPlaceholderText("JQL"), { key: "Enter" });
    expect(JSON.parse(core.table.get("saved_jql_filters")!)).toHaveLength(1);
    await fireEvent.keyDown(name(), { key: "Enter" });
    await vi.waitFor(() =>
      expect(
        JSON.parse(core.table.get("saved_jql_filters")!).map((f: { name: string; jql: string }) => [f.name, f.jql]),
      ).toEqual([
        ["My tasks", FILTERS[0].jql],
        ["Bugs", "type = Bug"],
      ]),
    );
  });

  it("Enter in a changed filter's name saves it; in an unchanged one it does nothing", async () => {
    render(JiraSettingsTab, { onMessage });
    const name = screen.getByDisplayValue("My tasks");
    await fireEvent.keyDown(name, { key: "Enter" });
    expect(onMessage).not.toHaveBeenCalled();
    await fireEvent.input(name, { target: { value: "Mine" } });
    await fireEvent.keyDown(name, { key: "Enter" });
    await vi.waitFor(() => expect(onMessage).toHaveBeenCalledWith("Filter saved", "success"));
    expect(JSON.parse(core.table.get("saved_jql_filters")!)[0].name).toBe("Mine");
  });
});
