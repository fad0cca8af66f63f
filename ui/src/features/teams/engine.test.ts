import { describe, expect, it } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import {
  countTrackedDays,
  estimateVsActual,
  expectedSeconds,
  failedIssuesText,
  formatDiffPercent,
  initials,
  isCurrentPeriod,
  missingTime,
  parseDateKey,
  periodLabel,
  periodRange,
  projectKeyOf,
  roundHalfAwayFromZero,
  roundHalfUp,
  shiftAnchor,
  shiftCustomRange,
  statsByEpic,
  statsByIssue,
  statsByPerson,
  statsByProject,
  targetState,
  toDateKey,
  type Preset,
} from "./engine";

const H = 3600;
function wl(author: string, key: string, seconds: number, name = author.toUpperCase()) {
  return {
    issue_key: key,
    issue_summary: `wl ${key}`,
    duration_seconds: seconds,
    author_name: name,
    author_account_id: author,
  };
}
function issue(key: string, parent: string | null, project = "", estimate: number | null = null) {
  return {
    issue_key: key,
    summary: `Summary ${key}`,
    project_key: project,
    parent_key: parent,
    parent_summary: parent ? `Epic ${parent}` : null,
    original_estimate_seconds: estimate,
  };
}
const members = [
  { account_id: "ann", display_name: "Ann" },
  { account_id: "bob", display_name: "Bob" },
  { account_id: "cy", display_name: "Cy" },
];
const worklogs = [
  wl("bob", "APP-1", 2 * H),
  wl("ann", "APP-2", 1 * H),
  wl("bob", "APP-2", 1 * H),
  wl("ext", "OPS-7", 2 * H, ""), // not a member, no name
  wl("ann", "APP-1", 1 * H),
];
const issues = [
  issue("APP-1", "APP-100", "APP", 2 * H),
  issue("APP-2", null, "APP", 4 * H),
  issue("APP-9", "APP-100", "APP", 3600),
];

describe("breakdowns", () => {
  it("by person: members seeded, outsiders named by id, stable order of equal totals", () => {
    expect(statsByPerson(worklogs, members)).toEqual([
      { account_id: "bob", display_name: "Bob", total_seconds: 3 * H, issue_count: 2, worklog_count: 2 },
      { account_id: "ann", display_name: "Ann", total_seconds: 2 * H, issue_count: 2, worklog_count: 2 },
      { account_id: "ext", display_name: "ext", total_seconds: 2 * H, issue_count: 1, worklog_count: 1 },
      { account_id: "cy", display_name: "Cy", total_seconds: 0, issue_count: 0, worklog_count: 0 },
    ]);
  });

  it("by issue: summary from the issue, else the worklog; project from the issue, else the key", () => {
    expect(statsByIssue(worklogs, issues)).toEqual([
      {
        issue_key: "APP-1",
        issue_summary: "Summary APP-1",
        project_key: "APP",
        total_seconds: 3 * H,
        contributor_count: 2,
        worklog_count: 2,
      },
      {
        issue_key: "APP-2",
        issue_summary: "Summary APP-2",
        project_key: "APP",
        total_seconds: 2 * H,
        contributor_count: 2,
        worklog_count: 2,
      },
      {
        issue_key: "OPS-7",
        issue_summary: "wl OPS-7",
        project_key: "OPS",
        total_seconds: 2 * H,
        contributor_count: 1,
        worklog_count: 1,
      },
    ]);
  });

  it("by epic: parent from the issues; missing issues and issues without a parent share the empty key", () => {
    expect(statsByEpic(worklogs, issues)).toEqual([
      { parent_key: "", parent_summary: null, total_seconds: 4 * H, issue_count: 2, worklog_count: 3 },
      { parent_key: "APP-100", parent_summary: "Epic APP-100", total_seconds: 3 * H, issue_count: 1, worklog_count: 2 },
    ]);
  });

  it("by project", () => {
    expect(statsByProject(worklogs, issues)).toEqual([
      { project_key: "APP", total_seconds: 5 * H, issue_count: 2, worklog_count: 4 },
      { project_key: "OPS", total_seconds: 2 * H, issue_count: 1, worklog_count: 1 },
    ]);
  });

  it.each([
    ["ABC-12", "ABC"],
    ["ABC", "ABC"],
    ["-12", "-12"],
    ["A-B-1", "A"],
    ["", ""],
  ])("projectKeyOf(%s) = %s", (key, want) => expect(projectKeyOf(key)).toBe(want));
});

describe("expected and missing time", () => {
  // Wednesday 2025-03-05, 15:00 local.
  const wed = new Date(2025, 2, 5, 15, 0);
  const week = { from: "2025-03-03", to: "2025-03-09" };

  it.each([
    ["Mon..Sun, no weekends", "2025-03-03", "2025-03-09", false, 5],
    ["Mon..Sun, weekends", "2025-03-03", "2025-03-09", true, 7],
    ["Sat..next Sun, weekends", "2025-03-08", "2025-03-16", true, 9],
    ["Sat..Sun, weekends", "2025-03-08", "2025-03-09", true, 2],
    ["Sat..Sun, no weekends", "2025-03-08", "2025-03-09", false, 0],
    ["across a month end", "2025-02-27", "2025-03-04", false, 4],
    ["from after to", "2025-03-05", "2025-03-04", true, 0],
  ])("countTrackedDays: %s", (_l, from, to, weekends, want) => {
    expect(countTrackedDays(from, to, weekends)).toBe(want);
  });

  it.each([
    ["current week on a Wednesday counts Mon..Wed", week, 8, false, 3 * 8 * H],
    ["half hours per day", week, 7.5, true, 3 * 7.5 * H],
    ["range wholly after today", { from: "2025-03-10", to: "2025-03-16" }, 8, false, 0],
    ["range wholly before today", { from: "2025-02-24", to: "2025-03-02" }, 8, true, 7 * 8 * H],
  ])("expectedSeconds: %s", (_l, range, hours, weekends, want) => {
    expect(expectedSeconds(range, hours, weekends, wed)).toBe(want);
  });

  it("missingTime lists members short of the target, largest gap first, never outsiders", () => {
    expect(missingTime(members, worklogs, week, 1, false, wed)).toEqual([
      { account_id: "cy", display_name: "Cy", actual_seconds: 0, expected_seconds: 3 * H, gap_seconds: 3 * H },
      { account_id: "ann", display_name: "Ann", actual_seconds: 2 * H, expected_seconds: 3 * H, gap_seconds: H },
    ]);
    expect(missingTime(members, worklogs, { from: "2025-03-10", to: "2025-03-16" }, 8, false, wed)).toEqual([]);
  });

  it("estimateVsActual: estimated issues only, worst overrun first, unestimated in range at -100 %", () => {
    const rows = estimateVsActual([...issues, issue("X-1", null, "X", 0), issue("X-2", null, "X", null)], worklogs);
    expect(rows.map((r) => [r.issue_key, r.actual_seconds, r.diff_seconds, r.diff_percent])).toEqual([
      ["APP-1", 3 * H, H, 50],
      ["APP-2", 2 * H, -2 * H, -50],
      ["APP-9", 0, -H, -100],
    ]);
    expect(rows[0].issue_summary).toBe("Summary APP-1");
  });
});

describe("periods", () => {
  inTimeZone("Europe/Berlin");

  it.each<[Preset, string, string, string]>([
    ["day", "2025-03-04", "2025-03-04", "2025-03-04"],
    ["week", "2025-03-05", "2025-03-03", "2025-03-09"],
    ["week", "2025-03-09", "2025-03-03", "2025-03-09"], // Sunday ends the week
    ["week", "2025-03-03", "2025-03-03", "2025-03-09"],
    ["week", "2025-02-27", "2025-02-24", "2025-03-02"], // across a month end
    ["week", "2024-12-31", "2024-12-30", "2025-01-05"], // across a year end
    ["week", "2025-03-30", "2025-03-24", "2025-03-30"], // summer-time Sunday
    ["month", "2024-02-15", "2024-02-01", "2024-02-29"],
    ["month", "2025-12-31", "2025-12-01", "2025-12-31"],
    ["custom", "2025-03-04", "2025-03-04", "2025-03-04"],
  ])("periodRange(%s, %s)", (preset, anchor, from, to) => {
    expect(periodRange(preset, anchor)).toEqual({ from, to });
  });

  it.each<[Preset, string, number, string]>([
    ["day", "2025-02-28", 1, "2025-03-01"],
    ["day", "2025-03-01", -1, "2025-02-28"],
    ["week", "2025-03-27", 1, "2025-04-03"],
    ["month", "2025-01-31", 1, "2025-02-01"],
    ["month", "2025-03-31", -1, "2025-02-01"],
    ["month", "2025-01-15", -1, "2024-12-01"],
    ["custom", "2025-03-04", 5, "2025-03-04"],
  ])("shiftAnchor(%s, %s, %i)", (preset, anchor, n, want) => {
    expect(shiftAnchor(preset, anchor, n)).toBe(want);
  });

  it.each([
    [
      "3 days back ends the day before",
      { from: "2025-03-05", to: "2025-03-07" },
      -1,
      { from: "2025-03-02", to: "2025-03-04" },
    ],
    ["across a month end", { from: "2025-02-27", to: "2025-03-02" }, 1, { from: "2025-03-03", to: "2025-03-06" }],
    ["across summer time", { from: "2025-03-29", to: "2025-03-31" }, 1, { from: "2025-04-01", to: "2025-04-03" }],
    [
      "reversed range counts one day",
      { from: "2025-03-05", to: "2025-03-01" },
      1,
      { from: "2025-03-06", to: "2025-03-02" },
    ],
  ])("shiftCustomRange: %s", (_l, range, n, want) => {
    expect(shiftCustomRange(range, n)).toEqual(want);
  });

  it.each<[Preset, string, boolean]>([
    ["week", "2025-03-09", true],
    ["week", "2025-03-10", false],
    ["month", "2025-03-31", true],
    ["day", "2025-03-04", false],
    ["custom", "2025-03-05", false],
  ])("isCurrentPeriod(%s, %s) on Wed 5 Mar", (preset, anchor, want) => {
    expect(isCurrentPeriod(preset, anchor, new Date(2025, 2, 5, 12))).toBe(want);
  });

  it.each<[Preset, string, string, string, string]>([
    ["day", "2025-03-04", "2025-03-04", "2025-03-04", "Tue, 4 Mar 2025"],
    ["week", "2025-03-03", "2025-03-09", "2025-03-05", "3 Mar – 9 Mar 2025"],
    ["week", "2025-02-24", "2025-03-02", "2025-02-24", "24 Feb – 2 Mar 2025"],
    ["month", "2025-03-01", "2025-03-31", "2025-03-01", "March 2025"],
    ["custom", "2025-03-04", "2025-03-04", "2025-03-04", "4 Mar 2025"],
    ["custom", "2025-03-03", "2025-03-09", "2025-03-03", "3–9 Mar 2025"],
    ["custom", "2025-02-28", "2025-03-06", "2025-02-28", "28 Feb – 6 Mar 2025"],
    ["custom", "2024-12-28", "2025-01-03", "2024-12-28", "28 Dec 2024 – 3 Jan 2025"],
  ])("periodLabel(%s, %s..%s)", (preset, from, to, anchor, want) => {
    expect(periodLabel(preset, { from, to }, anchor)).toBe(want);
  });

  it("toDateKey and parseDateKey round-trip, missing parts default", () => {
    expect(toDateKey(parseDateKey("2025-03-30"))).toBe("2025-03-30");
    expect(toDateKey(parseDateKey("2025"))).toBe("2025-01-01");
    expect(toDateKey(parseDateKey("2025-07"))).toBe("2025-07-01");
  });
});

describe("window helpers", () => {
  it.each([
    [79.9, "under-target"],
    [80, "on-target"],
    [110, "on-target"],
    [110.01, "over-target"],
  ])("targetState(%d)", (p, want) => expect(targetState(p)).toBe(want));

  it.each([
    [2.5, 3],
    [-2.5, -2],
    [2.49, 2],
    [99.5, 100],
  ])("share rounds halves upward: %d -> %d", (x, want) => expect(roundHalfUp(x)).toBe(want));

  it.each([
    [2.5, 3],
    [-2.5, -3],
    [-0.4, 0],
    [12.49, 12],
  ])("estimate change rounds halves away from zero: %d -> %d", (x, want) =>
    expect(roundHalfAwayFromZero(x) + 0).toBe(want),
  );

  it.each([
    [0, "+0%"],
    [50, "+50%"],
    [-2.5, "-3%"],
    [-0.4, "0%"],
    [20.5, "+21%"],
  ])("formatDiffPercent(%d)", (x, want) => expect(formatDiffPercent(x)).toBe(want));

  it.each([
    ["  Ann   Lee  Smith ", "AS"],
    ["ann", "AN"],
    ["   ", "·"],
    ["Émile Zola", "ÉZ"],
  ])("initials(%j)", (name, want) => expect(initials(name)).toBe(want));

  it("the failed-issues banner names five keys and counts the rest", () => {
    const keys = ["A-1", "A-2", "A-3", "A-4", "A-5", "A-6", "A-7", "A-8"];
    expect(failedIssuesText(keys)).toEqual({
      message: "Couldn't load worklogs for 8 issues (Jira error or rate limit) — totals may be incomplete.",
      affected: "A-1, A-2, A-3, A-4, A-5, +3 more",
    });
    expect(failedIssuesText(["A-1"]).message).toContain("for 1 issue (");
  });
});
