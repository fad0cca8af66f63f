import fixtureJson from "../../../../tests/fixtures/title_normalisation.json";
import { describe, expect, it } from "vitest";
import type { CalendarEventView, CalendarRuleView, MatchContext, MatchIssue } from "../../lib/commands/calendarEvents";
import {
  autoLogTarget,
  calendarColorStyle,
  dedupeAcrossAccounts,
  groupByDay,
  hideByRules,
  ignoredToast,
  meetingsSummary,
  normalizeTitle,
  reasonLabel,
  startsInLabel,
  suggestIssue,
  titleRuleEligible,
  tokenize,
} from "./matcher";

const fixture = fixtureJson as { cases: { title: string; normalized: string; eligible: boolean }[] };

let nextId = 1;
function meeting(over: Partial<CalendarEventView> = {}): CalendarEventView {
  return {
    id: nextId++,
    account_id: 1,
    provider: "google",
    calendar_name: "Work",
    calendar_color: "#4285f4",
    external_id: "x",
    series_id: null,
    title: "Planning",
    text_snippet: "",
    starts_at: "2025-03-10T10:00:00+01:00",
    ends_at: "2025-03-10T11:00:00+01:00",
    all_day: false,
    my_response: "accepted",
    transparency: "busy",
    is_online_meeting: false,
    ...over,
  };
}

function issue(key: string, summary: string, over: Partial<MatchIssue> = {}): MatchIssue {
  return { issue_key: key, summary, parent_summary: null, labels: [], status: null, last_worked_at: null, ...over };
}

function rule(over: Partial<CalendarRuleView>): CalendarRuleView {
  return {
    id: 1,
    match_kind: "series",
    match_value: "s1",
    issue_key: "PROJ-9",
    hits: 1,
    last_used_at: "",
    title: null,
    ...over,
  };
}

const NOW = Date.parse("2025-03-10T12:00:00Z");

function ctx(over: Partial<MatchContext> = {}): MatchContext {
  return {
    issues: [
      issue("PROJ-1", "Payments gateway migration"),
      issue("PROJ-2", "Mobile onboarding redesign"),
      issue("OPS-3", "Database backup rotation"),
    ],
    rules: [],
    project_keys: ["PROJ", "OPS"],
    default_issue_key: null,
    ...over,
  };
}

describe("normalizeTitle (shared fixture with the core)", () => {
  it.each(fixture.cases)("$title", ({ title, normalized, eligible }) => {
    expect(normalizeTitle(title)).toBe(normalized);
    expect(titleRuleEligible(normalizeTitle(title))).toBe(eligible);
  });
  it.each([
    ["Weekly sync 12.05 Monday", ""],
    ["Team retro 3/4 daily", "team retro"],
  ])("%s", (title, out) => expect(normalizeTitle(title)).toBe(out));
});

describe("tokenize", () => {
  it.each([
    ["PROJ-123 planning", ["proj", "123", "plann"]],
    ["Meeting with the Payments team", ["payment", "team"]],
    ["boxes matches dresses", ["box", "match", "dress"]],
    ["Ёлка встреча обсуждение релизами", ["елка", "релиз"]],
    ["a an to go", []],
  ])("%s", (text, tokens) => expect(tokenize(text)).toEqual(tokens));
});

describe("suggestIssue", () => {
  const seriesRule = rule({ match_value: "s1", issue_key: "PROJ-9" });
  const titleRule = rule({ id: 2, match_kind: "title", match_value: "design review", issue_key: "PROJ-7" });
  const hiddenTitle = rule({ id: 3, match_kind: "title", match_value: "quarterly board", issue_key: null });
  it.each([
    [
      "key beats a series rule",
      meeting({ title: "PROJ-12 planning", series_id: "s1" }),
      ctx({ rules: [seriesRule] }),
      "PROJ-12",
      "key",
      "high",
    ],
    ["lower-case key is not a key", meeting({ title: "proj-12 planning" }), ctx(), null, null, null],
    ["key of an unknown project", meeting({ title: "ABC-12 planning" }), ctx(), null, null, null],
    [
      "first key of the title wins",
      meeting({ title: "OPS-3 and PROJ-1", text_snippet: "PROJ-2" }),
      ctx(),
      "OPS-3",
      "key",
      "high",
    ],
    [
      "key in the description",
      meeting({ title: "Catch-up", text_snippet: "see PROJ-2" }),
      ctx(),
      "PROJ-2",
      "key",
      "high",
    ],
    [
      "series rule",
      meeting({ title: "Something", series_id: "s1" }),
      ctx({ rules: [seriesRule] }),
      "PROJ-9",
      "rule_series",
      "high",
    ],
    [
      "title rule",
      meeting({ title: "Design Review (weekly)" }),
      ctx({ rules: [titleRule] }),
      "PROJ-7",
      "rule_title",
      "high",
    ],
    [
      "title rule without issue proposes nothing",
      meeting({ title: "Quarterly board" }),
      ctx({ rules: [hiddenTitle] }),
      null,
      null,
      null,
    ],
    ["keyword", meeting({ title: "Payments gateway sync" }), ctx(), "PROJ-1", "keyword", "medium"],
    [
      "no tokens falls to the default",
      meeting({ title: "a sync call" }),
      ctx({ default_issue_key: "OPS-1" }),
      "OPS-1",
      "default",
      "low",
    ],
    ["nothing matches, no default", meeting({ title: "Lunch" }), ctx(), null, null, null],
  ])("%s", (_name, event, context, key, source, confidence) => {
    const s = suggestIssue(event, context, NOW);
    expect(s?.issue_key ?? null).toBe(key);
    expect(s?.source ?? null).toBe(source);
    expect(s?.confidence ?? null).toBe(confidence);
  });

  it("keeps the first three ranked candidates and the distinctive words first", () => {
    const issues = [
      issue("B-1", "alpha beta"),
      issue("A-1", "alpha beta"),
      issue("C-1", "alpha beta gamma"),
      issue("D-1", "alpha"),
    ];
    const s = suggestIssue(meeting({ title: "Alpha beta" }), ctx({ issues, project_keys: [] }), NOW)!;
    expect(s.source).toBe("keyword");
    // Equal scores are ordered by key; the alternatives carry their scores.
    expect(s.alternatives.map((a) => a.issue_key)).toEqual(["A-1", "B-1", "C-1"]);
    expect(s.issue_key).toBe("A-1");
    expect(s.matched_terms).toEqual(["beta", "alpha"]);
  });

  it("adds the in-progress and recent-work bonuses, but never lifts a weak base over the threshold", () => {
    const recent = new Date(NOW - 3 * 24 * 3600 * 1000).toISOString();
    const issues = [
      issue("X-1", "alpha beta gamma"),
      issue("X-2", "alpha beta gamma", { status: "In Progress", last_worked_at: recent }),
      // Overlap 1/3 (< 0.35) even with both bonuses.
      issue("X-3", "alpha delta epsilon", { status: "in progress", last_worked_at: recent }),
    ];
    const s = suggestIssue(meeting({ title: "alpha beta gamma" }), ctx({ issues, project_keys: [] }), NOW)!;
    expect(s.issue_key).toBe("X-2");
    expect(s.alternatives).toEqual([
      { issue_key: "X-2", score: expect.closeTo(1.2, 6) },
      { issue_key: "X-1", score: expect.closeTo(1, 6) },
    ]);
  });

  it("ignores a last-worked time in the future or older than 14 days", () => {
    const issues = [
      issue("Y-1", "alpha beta", { last_worked_at: new Date(NOW + 60_000).toISOString() }),
      issue("Y-2", "alpha beta", { last_worked_at: new Date(NOW - 15 * 24 * 3600 * 1000).toISOString() }),
    ];
    const s = suggestIssue(meeting({ title: "alpha beta" }), ctx({ issues, project_keys: [] }), NOW)!;
    expect(s.alternatives.map((a) => a.score)).toEqual([1, 1]);
  });
});

describe("list helpers", () => {
  it("hides the series of rules without an issue, never meetings without a series", () => {
    const a = meeting({ series_id: "s1" });
    const b = meeting({ series_id: "s2" });
    const c = meeting({ series_id: null });
    const rules = [rule({ match_value: "s1", issue_key: null }), rule({ match_value: "s2", issue_key: "P-1" })];
    expect(hideByRules([a, b, c], rules)).toEqual([b, c]);
  });

  it("merges one meeting seen in two accounts; Apple yields to another provider", () => {
    const g = meeting({ provider: "google", title: "Sync" });
    const m = meeting({
      provider: "microsoft",
      title: "Sync",
      starts_at: "2025-03-10T09:00:00Z",
      ends_at: "2025-03-10T10:00:00Z",
    });
    const apple = meeting({ provider: "apple", title: "Demo" });
    const ms = meeting({ provider: "microsoft", title: "Demo" });
    expect(dedupeAcrossAccounts([g, m, apple, ms])).toEqual([g, ms]);
  });

  it("groups by the date written in the meeting's own offset", () => {
    const late = meeting({ starts_at: "2025-03-10T23:30:00-05:00" });
    const next = meeting({ starts_at: "2025-03-11T08:00:00+01:00" });
    expect([...groupByDay([late, next]).entries()]).toEqual([
      ["2025-03-10", [late]],
      ["2025-03-11", [next]],
    ]);
  });

  it.each([
    ["future meeting, even with a pick", "2025-03-10T13:00:00Z", { issue_key: "P-1", summary: null }, null, null],
    [
      "pick",
      "2025-03-10T11:00:00Z",
      { issue_key: "P-1", summary: null },
      null,
      { issue_key: "P-1", source: "manual", remember: true },
    ],
    ["high proposal", "2025-03-10T11:00:00Z", null, "key", { issue_key: "P-2", source: "key", remember: false }],
    ["keyword proposal is not batched", "2025-03-10T11:00:00Z", null, "keyword", null],
    ["default proposal is not batched", "2025-03-10T11:00:00Z", null, "default", null],
  ] as const)("batch target: %s", (_n, start, pick, source, expected) => {
    const conf = source === "key" ? "high" : source === "keyword" ? "medium" : "low";
    const s = source ? { issue_key: "P-2", source, confidence: conf, alternatives: [], matched_terms: [] } : null;
    expect(autoLogTarget(meeting({ starts_at: start }), pick, s as never, NOW)).toEqual(expected);
  });

  it("texts", () => {
    expect(startsInLabel(NOW + 59_000, NOW)).toBe("starts now");
    expect(startsInLabel(NOW + 61_000, NOW)).toBe("starts in 2m");
    expect(startsInLabel(NOW + 65 * 60_000, NOW)).toBe("starts in 1h 5m");
    expect(meetingsSummary([])).toBe("");
    expect(meetingsSummary([meeting(), meeting()])).toBe("2 meetings · 2h");
    expect(meetingsSummary([meeting({ ends_at: "2025-03-10T10:30:00+01:00" })])).toBe("1 meeting · 30m");
    expect(ignoredToast(meeting({ title: "  " }), false)).toBe("Ignored “Untitled meeting”.");
    expect(ignoredToast(meeting({ title: "Standup" }), true)).toBe("Ignored “Standup” and its whole series.");
    expect(
      reasonLabel({
        issue_key: "P",
        source: "keyword",
        confidence: "medium",
        alternatives: [],
        matched_terms: ["payments"],
      }),
    ).toBe("matches “payments”");
  });

  it.each([
    ["#abc", " --cal-color: #abc;"],
    [" rgba(1, 2, 3, 0.5) ", " --cal-color: rgba(1, 2, 3, 0.5);"],
    ["red; background: url(x)", ""],
    ["#12345678901", ""],
    [null, ""],
  ])("colour %s", (color, style) => expect(calendarColorStyle(color)).toBe(style));
});
