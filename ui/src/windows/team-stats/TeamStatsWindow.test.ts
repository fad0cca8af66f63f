import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import TeamStatsView from "./TeamStatsWindow.svelte";
import { teamStatsStore, teamsStore } from "../../features/teams/windowStores.svelte";

let core: FakeCore;
afterEach(() => {
  cleanup();
  teamStatsStore.dispose();
  core?.mock.uninstall();
});

const member = (id: string, name: string) => ({ account_id: id, display_name: name, email: null, avatar_url: null });
const worklog = (id: string, author: string, name: string, key: string, seconds: number) => ({
  id,
  issue_key: key,
  issue_summary: `Summary ${key}`,
  started_at: `${teamStatsStore.range.from}T09:00:00+00:00`,
  duration_seconds: seconds,
  description: "",
  author_name: name,
  author_account_id: author,
});

function start(answer: unknown | (() => unknown)) {
  core = fakeCore();
  core.mock
    .handle("settings_load_jira_config", () => ({
      jira_base_url: "https://acme.atlassian.net",
      jira_auth_type: "api_token",
    }))
    .handle("teams_list", () => [{ id: "t1", name: "Core", color: "violet", sort_order: 0 }])
    .handle("teams_selected_get", () => ["t1"])
    .handle("team_members_list", () => [member("a", "Ann Lee"), member("b", "Bo")])
    .handle("jira_fetch_team_worklogs", typeof answer === "function" ? (answer as () => unknown) : () => answer)
    .handle("save_text_file", () => true);
  teamsStore.isLoading = false;
  teamStatsStore.initialized = false;
  return render(TeamStatsView);
}

describe("TeamStatsView", () => {
  it("sums the members' worklogs by person and exports every worklog with its author", async () => {
    const worklogs = [
      worklog("1", "a", "Ann Lee", "APP-1", 3600),
      worklog("2", "b", "Bo", "APP-2", 1800),
      worklog("3", "a", "Ann Lee", "APP-2", 1800),
    ];
    start({
      worklogs,
      issues: [],
      missing_account_ids: [],
      failed_issue_keys: ["X-1", "X-2", "X-3", "X-4", "X-5", "X-6", "X-7", "X-8"],
    });
    await vi.waitFor(() => expect(screen.getByTestId("total-time").textContent).toBe("2h 0m"));
    const rows = [...document.querySelectorAll("[data-list=person] button.row")].map((r) => [
      (r as HTMLElement).dataset.person,
      r.querySelector("[data-total]")!.textContent,
    ]);
    expect(rows).toEqual([
      ["Ann Lee", "1h 30m"],
      ["Bo", "30m"],
    ]);
    expect(screen.getByText(/Couldn't load worklogs for 8 issues/).textContent).toContain(
      "X-1, X-2, X-3, X-4, X-5, +3 more",
    );

    await fireEvent.click(screen.getByText("Export CSV"));
    await vi.waitFor(() => expect(document.querySelector(".toast")?.textContent).toBe("CSV saved"));
    const [args] = core.mock.callsOf("save_text_file");
    expect(args.defaultName).toBe(`team-stats-${teamStatsStore.range.from}_${teamStatsStore.range.to}.csv`);
    expect([args.filterName, args.filterExt]).toEqual(["CSV", "csv"]);
    const lines = String(args.content).split("\n");
    expect(lines[0]).toBe("Author,Issue Key,Title,Start Time,Time Spent,Description,Link");
    expect(lines[1]).toMatch(/^Ann Lee,APP-1,Summary APP-1,.*,01:00,,https:\/\/acme\.atlassian\.net\/browse\/APP-1$/);
    expect(lines).toHaveLength(4);
  });

  it("figures the core says are cut carry one sentence under the header until a complete answer", async () => {
    const answers = [
      {
        worklogs: [worklog("1", "a", "Ann Lee", "APP-1", 3600)],
        issues: [],
        missing_account_ids: ["b"],
        failed_issue_keys: [],
        incomplete: { search_capped: true, failed_issue_keys: [] },
      },
      {
        worklogs: [worklog("1", "a", "Ann Lee", "APP-1", 3600)],
        issues: [],
        missing_account_ids: ["b"],
        failed_issue_keys: [],
      },
    ];
    start(() => answers.shift());
    const note = "Jira found more issues than can be read at once; totals may be low.";
    await vi.waitFor(() => expect(screen.getByText(note)).toBeTruthy());
    const head = document.querySelector("header.head")!;
    expect(head.nextElementSibling!.textContent).toBe(note);
    await fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await vi.waitFor(() => expect(screen.queryByText(note)).toBeNull());
    expect(screen.getByTestId("total-time").textContent).toBe("1h 0m");
  });

  it("a failed query shows the core's message with its prefix", async () => {
    start(() => {
      throw "Too many team members (101). Maximum is 100.";
    });
    await vi.waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "Couldn't load team worklogs: Too many team members (101). Maximum is 100.",
      ),
    );
  });
});
