import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type BridgeMock } from "../../lib/bridge-mock";
import TeamEditDialog from "./TeamEditDialog.svelte";
import TeamPanel from "./TeamPanel.svelte";
import { teamStatsStore, teamsStore } from "./windowStores.svelte";

let mock: BridgeMock;

beforeEach(() => {
  teamsStore.teams = [{ id: "core", name: "Core", color: "emerald", sort_order: 0 }];
  teamsStore.membersByTeam = { core: [] };
  teamsStore.selectedTeamIds = [];
  mock = installBridgeMock()
    .handle("teams_create", (a) => ({ id: "t-new", name: String(a.name).trim(), color: "amber", sort_order: 1 }))
    .handle("teams_rename", (a) => ({ id: a.id, name: String(a.name).trim(), color: "emerald", sort_order: 0 }))
    .handle("teams_delete", () => null)
    .handle("teams_selected_set", () => null)
    .handle("jira_search_users", () => []);
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  vi.useRealTimers();
});

const nameField = () => screen.getByLabelText("Team name") as HTMLInputElement;

describe("TeamEditDialog", () => {
  it("closing a new, unnamed dialog creates nothing", async () => {
    const onClose = vi.fn();
    render(TeamEditDialog, { teamId: null, onClose });
    expect(nameField().placeholder).toBe("New team name…");
    await fireEvent.blur(nameField());
    expect(screen.queryByRole("alert")).toBeNull();
    await fireEvent.keyDown(nameField(), { key: "Enter" });
    expect(screen.getByRole("alert").textContent).toBe("Name is required");
    await fireEvent.click(screen.getByText("Done"));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(mock.callsOf("teams_create")).toEqual([]);
  });

  it("a team named but left without members is created, kept open, and deleted on closing", async () => {
    const onClose = vi.fn();
    render(TeamEditDialog, { teamId: null, onClose });
    await fireEvent.input(nameField(), { target: { value: "  Mobile " } });
    await fireEvent.keyDown(nameField(), { key: "Enter" });
    await vi.waitFor(() => expect(screen.getByText("Members · 0")).toBeTruthy());
    expect(mock.callsOf("teams_create")).toEqual([{ name: "Mobile" }]);
    expect(onClose).not.toHaveBeenCalled();
    // With nothing focused a key lands on the page body.
    await fireEvent.keyDown(document.body, { key: "Escape" });
    await vi.waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(mock.callsOf("teams_delete")).toEqual([{ id: "t-new" }]);
    expect(teamsStore.teams.map((t) => t.id)).toEqual(["core"]);
  });

  it("renaming to the current name after trimming sends nothing and closes", async () => {
    const onClose = vi.fn();
    render(TeamEditDialog, { teamId: "core", onClose });
    expect(nameField().value).toBe("Core");
    await fireEvent.input(nameField(), { target: { value: "  Core " } });
    await fireEvent.keyDown(nameField(), { key: "Enter" });
    await vi.waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(mock.callsOf("teams_rename")).toEqual([]);
  });

  it("a real rename reaches the core; the core's refusal is shown as it is", async () => {
    mock.handle("teams_rename", () => {
      throw "name too long (max 80 chars)";
    });
    const onClose = vi.fn();
    render(TeamEditDialog, { teamId: "core", onClose });
    await fireEvent.input(nameField(), { target: { value: "Platform" } });
    await fireEvent.keyDown(nameField(), { key: "Enter" });
    await vi.waitFor(() => expect(screen.getByRole("alert").textContent).toBe("name too long (max 80 chars)"));
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("TeamEditDialog by keyboard", () => {
  const user = (id: string, name: string) => ({ accountId: id, displayName: name, emailAddress: `${id}@x.test` });
  const SUGGESTED = [user("ana", "Ana"), user("bo", "Bo")];
  const searchField = () => screen.getByLabelText("Search Jira users") as HTMLInputElement;
  const addButtons = () => [...document.querySelectorAll<HTMLButtonElement>(".results .add")];

  beforeEach(() => {
    mock.handle("team_members_add", () => null);
  });

  it("Enter in the user search adds the first result, once the results are those of the text typed", async () => {
    let answer: (users: unknown) => void = () => {};
    mock.handle("jira_search_users", (a) => (a.query === "" ? SUGGESTED : new Promise((r) => (answer = r))));
    render(TeamEditDialog, { teamId: "core", onClose: () => {} });
    await vi.waitFor(() => expect(addButtons()).toHaveLength(2));
    await fireEvent.input(searchField(), { target: { value: "cy" } });
    // The suggestions still listed are not what "cy" finds: Enter takes nothing.
    await fireEvent.keyDown(searchField(), { key: "Enter" });
    await vi.waitFor(() => expect(mock.callsOf("jira_search_users")).toContainEqual({ query: "cy" }));
    await fireEvent.keyDown(searchField(), { key: "Enter" });
    answer([user("cy", "Cy"), user("dee", "Dee")]);
    await vi.waitFor(() => expect(addButtons().map((b) => b.closest("li")?.dataset.user)).toEqual(["Cy", "Dee"]));
    expect(mock.callsOf("team_members_add")).toEqual([]);
    searchField().focus();
    await fireEvent.keyDown(searchField(), { key: "Enter" });
    await vi.waitFor(() => expect(screen.getByText("Members · 1")).toBeTruthy());
    expect(mock.callsOf("team_members_add")).toEqual([
      { teamId: "core", member: { account_id: "cy", display_name: "Cy", email: "cy@x.test", avatar_url: null } },
    ]);
    await vi.waitFor(() => expect(addButtons().map((b) => b.closest("li")?.dataset.user)).toEqual(["Dee"]));
    expect(document.activeElement).toBe(searchField());
  });

  it("after Add the focus stays in the dialog: on the next result's Add, then on the search field", async () => {
    mock.handle("jira_search_users", () => SUGGESTED);
    render(TeamEditDialog, { teamId: "core", onClose: () => {} });
    await vi.waitFor(() => expect(addButtons()).toHaveLength(2));
    const rowOf = (el: Element | null) => (el as HTMLElement | null)?.closest("li")?.dataset.user;
    // Ana's Add, then Bo's: the focus goes to Bo's Add, then to the search field.
    for (const [who, next] of [
      ["Ana", "Bo"],
      ["Bo", null],
    ] as const) {
      const add = addButtons().find((b) => rowOf(b) === who)!;
      add.focus();
      await fireEvent.click(add);
      await vi.waitFor(() => expect(addButtons().map(rowOf)).not.toContain(who));
      if (next) expect(rowOf(document.activeElement)).toBe(next);
      else expect(document.activeElement).toBe(searchField());
    }
    expect(screen.getByText("Members · 2")).toBeTruthy();
  });

  it("Tab and Shift+Tab go round the dialog's own controls", async () => {
    mock.handle("jira_search_users", () => SUGGESTED);
    render(TeamEditDialog, { teamId: "core", onClose: () => {} });
    await vi.waitFor(() => expect(addButtons()).toHaveLength(2));
    const done = screen.getByText("Done");
    const cases: [HTMLElement, boolean, HTMLElement][] = [
      [done, false, nameField()],
      [nameField(), true, done],
      // The focus fell to the page (its control went away): Tab brings it back in.
      [document.body, false, nameField()],
    ];
    for (const [from, shift, to] of cases) {
      if (from === document.body) (document.activeElement as HTMLElement | null)?.blur();
      else from.focus();
      const key = new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true });
      (document.activeElement ?? document.body).dispatchEvent(key);
      expect(key.defaultPrevented).toBe(true);
      expect(document.activeElement).toBe(to);
    }
  });
});

describe("TeamPanel", () => {
  it("a delete confirmation lapses after 3500 ms; a confirmed delete of a selected team asks for a refresh", async () => {
    vi.useFakeTimers();
    teamsStore.selectedTeamIds = ["core"];
    const refresh = vi.spyOn(teamStatsStore, "scheduleRefresh").mockImplementation(() => {});
    render(TeamPanel, { onEdit: () => {}, onCreate: () => {} });
    await fireEvent.click(screen.getByLabelText("Delete team"));
    expect(screen.getByLabelText("Confirm delete")).toBeTruthy();
    await vi.advanceTimersByTimeAsync(3500);
    expect(screen.queryByLabelText("Confirm delete")).toBeNull();

    await fireEvent.click(screen.getByLabelText("Delete team"));
    await fireEvent.click(screen.getByLabelText("Confirm delete"));
    await vi.waitFor(() => expect(refresh).toHaveBeenCalledOnce());
    expect(mock.callsOf("teams_delete")).toEqual([{ id: "core" }]);
    expect(mock.callsOf("teams_selected_set")).toEqual([{ ids: [] }]);
  });
});
