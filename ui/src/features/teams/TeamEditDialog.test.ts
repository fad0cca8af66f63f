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
