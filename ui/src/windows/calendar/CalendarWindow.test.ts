import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import CalendarWindowView from "./CalendarWindow.svelte";

let core: FakeCore;
afterEach(() => {
  cleanup();
  core?.mock.uninstall();
  vi.useRealTimers();
});

const NOTE = "Some worklogs could not be read from Jira; totals may be low.";

// The core of a calendar window with nothing of its own: `users` is the
// directory the user search finds, `fetch` answers each read of a colleague's
// worklogs.
function calendarCore(
  users: { accountId: string; displayName: string }[],
  fetch: (args: Record<string, unknown>) => unknown,
) {
  core = fakeCore({}, { label: "calendar" });
  core.mock
    .handle("get_worklogs", () => [])
    .handle("calendar_list_accounts", () => [])
    .handle("calendar_events_range", () => [])
    .handle("calendar_match_context", () => ({ issues: [], rules: [], project_keys: [], default_issue_key: null }))
    .handle("jira_search_users", () => users)
    .handle("jira_fetch_user_worklogs", fetch);
}

// A colleague's worklogs come from `answers`, one per read.
function start(answers: unknown[]) {
  calendarCore([{ accountId: "acc-b", displayName: "Bo Berg" }], () => answers.shift());
  return render(CalendarWindowView);
}

async function chooseColleague() {
  await fireEvent.click(await screen.findByRole("button", { name: /^Me/ }));
  await fireEvent.click(screen.getByRole("menuitem", { name: "Search..." }));
  const field = screen.getByPlaceholderText("Search users...");
  await fireEvent.input(field, { target: { value: "bo" } });
  await fireEvent.click(await screen.findByRole("button", { name: /Bo Berg/ }));
}

describe("CalendarWindowView, other people's worklogs", () => {
  it("an answer that lacks worklogs carries one sentence until a complete one", async () => {
    start([{ worklogs: [], incomplete: { search_capped: false, failed_issue_keys: ["APP-7"] } }, { worklogs: [] }]);
    await chooseColleague();
    await vi.waitFor(() => expect(screen.getByRole("status").textContent).toBe(NOTE));
    expect(core.mock.callsOf("jira_fetch_user_worklogs")[0]).toMatchObject({
      accountId: "acc-b",
      authorName: "Bo Berg",
    });

    // Cleared with the user; the next, complete answer shows no sentence.
    await fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.queryByText(NOTE)).toBeNull();
    await chooseColleague();
    await vi.waitFor(() => expect(core.mock.callsOf("jira_fetch_user_worklogs")).toHaveLength(2));
    await vi.waitFor(() => expect(screen.getByText("Bo Berg")).toBeTruthy());
    expect(screen.queryByText(NOTE)).toBeNull();
  });
});

describe("CalendarWindowView, a colleague chosen after another", () => {
  const noon = new Date();
  noon.setHours(12, 0, 0, 0);
  const worklogOf = (author: string, issue_key: string) => ({
    id: `${author}-1`,
    issue_key,
    issue_summary: `Work of ${author}`,
    started_at: noon.toISOString(),
    duration_seconds: 3600,
    description: "",
    author_name: author,
    author_account_id: `acc-${author}`,
  });

  it.each([
    ["the first answer comes after the second", ["Bo", "Ann"]],
    ["the answers come in order", ["Ann", "Bo"]],
  ])("only the newest choice's worklogs are drawn when %s", async (_case, order) => {
    const answers = new Map<string, (v: unknown) => void>();
    calendarCore(
      [
        { accountId: "acc-Ann", displayName: "Ann Alm" },
        { accountId: "acc-Bo", displayName: "Bo Berg" },
      ],
      (a) => new Promise((r) => answers.set(String(a.authorName).split(" ")[0], r)),
    );
    vi.useFakeTimers();
    render(CalendarWindowView);
    const choose = async (name: RegExp) => {
      await vi.advanceTimersByTimeAsync(0);
      await fireEvent.click(await vi.waitFor(() => screen.getByRole("button", { name: /^Me/ })));
      await fireEvent.click(screen.getByRole("menuitem", { name: "Search..." }));
      await fireEvent.input(screen.getByPlaceholderText("Search users..."), { target: { value: "an" } });
      await vi.advanceTimersByTimeAsync(300);
      await fireEvent.click(screen.getByRole("button", { name }));
    };
    await choose(/Ann Alm/);
    await fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    await choose(/Bo Berg/);
    expect([...answers.keys()]).toEqual(["Ann", "Bo"]);
    for (const author of order) {
      answers.get(author)!({ worklogs: [worklogOf(author, author === "Ann" ? "ANN-1" : "BOB-2")] });
      await vi.advanceTimersByTimeAsync(0);
    }
    const page = document.body.textContent ?? "";
    expect([page.includes("BOB-2"), page.includes("ANN-1")]).toEqual([true, false]);
    expect(document.querySelector(".chip.user .spin")).toBeNull();
  });
});
