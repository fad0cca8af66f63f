import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type BridgeMock } from "../../lib/bridge-mock";
import type { Team, TeamMember } from "../../lib/commands";
import { SuggestionCache } from "./suggestions";
import { TeamsStore } from "./teamsStore.svelte";
import { DEBOUNCE_MS, TeamStatsStore } from "./teamStatsStore.svelte";

let mock: BridgeMock;
afterEach(() => {
  mock?.uninstall();
  vi.useRealTimers();
});

const team = (id: string, name = id): Team => ({ id, name, color: "violet", sort_order: 0 });
const member = (id: string, name = id): TeamMember => ({
  account_id: id,
  display_name: name,
  email: null,
  avatar_url: null,
});

// A core with teams, members and a stored selection in memory.
function core(teams: Team[], members: Record<string, TeamMember[]>, selection: string[] | string) {
  mock = installBridgeMock();
  mock
    .handle("teams_list", () => teams)
    .handle("teams_selected_get", () => {
      if (typeof selection === "string") throw selection;
      return selection;
    })
    .handle("teams_selected_set", (a) => {
      selection = a.ids as string[];
      return null;
    })
    .handle("team_members_list", (a) => members[String(a.teamId)] ?? [])
    .handle("team_members_add", () => null)
    .handle("teams_create", (a) => team("new", String(a.name)))
    .handle("teams_delete", () => null)
    .handle("settings_get", () => null)
    .handle("settings_set", () => null);
  return mock;
}

describe("TeamsStore", () => {
  it("drops ids of deleted teams and writes the shorter selection once", async () => {
    core([team("a"), team("b")], {}, ["gone", "b", "a"]);
    const store = new TeamsStore();
    await store.loadAll();
    expect(store.selectedTeamIds).toEqual(["b", "a"]);
    expect(mock.callsOf("teams_selected_set")).toEqual([{ ids: ["b", "a"] }]);
    await store.loadAll();
    expect(mock.callsOf("teams_selected_set")).toHaveLength(1);
  });

  it("a failed selection read fails the whole load and keeps the old lists", async () => {
    core([team("a")], {}, "Corrupted selected_team_ids: invalid type: map, expected a sequence");
    const store = new TeamsStore();
    store.teams = [team("old")];
    await store.loadAll();
    expect(store.teams).toEqual([team("old")]);
    expect(store.error).toBe(
      "Failed to load teams: Corrupted selected_team_ids: invalid type: map, expected a sequence",
    );
    expect(store.isLoading).toBe(false);
  });

  it("selectedMembers lists a member shared by two selected teams once, where first seen", async () => {
    core(
      [team("a"), team("b"), team("c")],
      { a: [member("x"), member("y")], b: [member("z"), member("x", "X again")], c: [member("q")] },
      ["b", "a"],
    );
    const store = new TeamsStore();
    await store.loadAll();
    expect(store.selectedMembers.map((m) => [m.account_id, m.display_name])).toEqual([
      ["z", "z"],
      ["x", "X again"],
      ["y", "y"],
    ]);
  });

  it("a team made and filled while the first load is on its way is neither hidden nor counted empty", async () => {
    const teams: Team[] = [];
    const members: Record<string, TeamMember[]> = {};
    core(teams, members, []);
    let answer: () => void = () => {};
    let firstRead = true;
    mock.handle("teams_list", async () => {
      const now = [...teams];
      if (firstRead) {
        firstRead = false;
        await new Promise<void>((r) => (answer = r));
      }
      return now;
    });
    mock.handle("teams_create", (a) => {
      teams.push(team("new", String(a.name)));
      return teams.at(-1);
    });
    mock.handle("team_members_add", (a) => {
      members[String(a.teamId)] = [a.member as TeamMember];
      return null;
    });
    const store = new TeamsStore();
    const loading = store.loadAll();
    await store.createTeam("Platform");
    await store.addMember("new", member("al", "Alice Ng"));
    answer();
    await loading;
    expect(store.teams.map((t) => t.name)).toEqual(["Platform"]);
    expect(store.memberCount("new")).toBe(1);
    expect(mock.callsOf("teams_list").length).toBe(2);
  });

  it("creating selects the new team; adding replaces and sorts ignoring case and accents; deleting unselects", async () => {
    core([team("a")], { a: [member("b1", "bob")] }, []);
    const store = new TeamsStore();
    await store.loadAll();
    const t = await store.createTeam("  New ");
    expect(store.teams.at(-1)).toEqual(t);
    expect(store.selectedTeamIds).toEqual(["new"]);
    await store.addMember("a", member("e1", "Émile"));
    await store.addMember("a", member("a1", "alice"));
    await store.addMember("a", member("b1", "Bob"));
    expect(store.membersByTeam.a.map((m) => m.display_name)).toEqual(["alice", "Bob", "Émile"]);
    await store.deleteTeam("a");
    expect(mock.callsOf("teams_selected_set")).toHaveLength(1);
    await store.deleteTeam("new");
    expect(store.selectedTeamIds).toEqual([]);
    expect(mock.callsOf("teams_selected_set").at(-1)).toEqual({ ids: [] });
  });
});

describe("TeamStatsStore query discipline", () => {
  async function stats() {
    core([team("a")], { a: [member("u1"), member("u2")] }, ["a"]);
    const store = new TeamStatsStore(new TeamsStore(), () => new Date(2025, 2, 5, 12));
    await store.teams.loadAll();
    store.initialized = true;
    return store;
  }

  it("two quick steps make one query for the final period", async () => {
    vi.useFakeTimers();
    const store = await stats();
    mock.handle("jira_fetch_team_worklogs", () => ({ worklogs: [], issues: [], missing_account_ids: [] }));
    store.stepForward();
    await vi.advanceTimersByTimeAsync(100);
    store.stepForward();
    expect(store.isLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(DEBOUNCE_MS - 1);
    expect(mock.callsOf("jira_fetch_team_worklogs")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(mock.callsOf("jira_fetch_team_worklogs")).toEqual([
      { accountIds: ["u1", "u2"], dateFrom: "2025-03-17", dateTo: "2025-03-23", includeEstimates: false },
    ]);
  });

  it("an older answer is dropped; only the latest query touches lists, error and loading", async () => {
    const store = await stats();
    const answers: ((v: unknown) => void)[] = [];
    mock.handle("jira_fetch_team_worklogs", () => new Promise((resolve) => answers.push(resolve)));
    const first = store.refresh();
    const second = store.refresh();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    const wl = (id: string) => ({
      id,
      issue_key: "A-1",
      issue_summary: null,
      started_at: "2025-03-05T09:00:00+01:00",
      duration_seconds: 60,
      description: "",
      author_name: "U",
      author_account_id: "u1",
    });
    answers[1]({ worklogs: [wl("new")], issues: [], missing_account_ids: [], failed_issue_keys: ["A-9"] });
    await second;
    expect(store.isLoading).toBe(false);
    answers[0]({ worklogs: [wl("old")], issues: [], missing_account_ids: [] });
    await first;
    expect(store.worklogs.map((w) => w.id)).toEqual(["new"]);
    expect(store.failedIssueKeys).toEqual(["A-9"]);
  });

  it("a failed query keeps the previous lists and reports the error", async () => {
    const store = await stats();
    mock.handle("jira_fetch_team_worklogs", () => ({ worklogs: [{ id: "1" }], issues: [], missing_account_ids: [] }));
    await store.refresh();
    mock.handle("jira_fetch_team_worklogs", () => {
      throw "date_from 2025-03-09 is after date_to 2025-03-03";
    });
    await store.refresh();
    expect(store.worklogs).toHaveLength(1);
    expect(store.error).toBe("Couldn't load team worklogs: date_from 2025-03-09 is after date_to 2025-03-03");
  });

  it("without members the results are cleared and nothing is asked", async () => {
    const store = await stats();
    store.worklogs = [{ id: "x" } as never];
    store.teams.selectedTeamIds = [];
    store.scheduleRefresh();
    expect(store.worklogs).toEqual([]);
    expect(store.isLoading).toBe(false);
    expect(mock.callsOf("jira_fetch_team_worklogs")).toHaveLength(0);
  });

  it("custom ranges keep their length when stepping and jumping to today", async () => {
    const store = await stats();
    store.setCustomRange({ from: "2025-03-05", to: "2025-03-07" });
    store.stepBack();
    expect(store.range).toEqual({ from: "2025-03-02", to: "2025-03-04" });
    store.jumpToNow();
    expect(store.range).toEqual({ from: "2025-03-03", to: "2025-03-05" });
    store.setPreset("month");
    expect(store.range).toEqual({ from: "2025-03-01", to: "2025-03-31" });
    store.setPreset("custom");
    expect(store.range).toEqual({ from: "2025-03-01", to: "2025-03-31" });
  });

  it("reads the settings with their defaults", async () => {
    const store = await stats();
    const table: Record<string, string> = {
      team_stats_expected_hours_per_weekday: "7.5h",
      team_stats_track_weekends: "true",
      team_stats_include_estimates: "yes",
    };
    mock.handle("settings_get", (a) => table[String(a.key)] ?? null);
    await store.loadSettings();
    expect([store.expectedHoursPerDay, store.trackWeekends, store.includeEstimates]).toEqual([7.5, true, false]);
    table.team_stats_expected_hours_per_weekday = "-2";
    await store.loadSettings();
    expect(store.expectedHoursPerDay).toBe(8);
  });
});

describe("SuggestionCache", () => {
  it("two pickers share one request; an empty answer is not kept", async () => {
    mock = installBridgeMock();
    let answer: unknown[] = [];
    mock.handle("jira_search_users", () => answer);
    const cache = new SuggestionCache();
    await Promise.all([cache.get(), cache.get()]);
    expect(mock.callsOf("jira_search_users")).toEqual([{ query: "", maxResults: 15 }]);
    answer = [{ accountId: "u1", displayName: "Ann" }];
    const [a, b] = await Promise.all([cache.get(), cache.get()]);
    expect(a).toBe(b);
    await cache.get();
    expect(mock.callsOf("jira_search_users")).toHaveLength(2);
  });
});
