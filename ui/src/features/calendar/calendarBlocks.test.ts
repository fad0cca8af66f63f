import { describe, expect, it } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import {
  assignLanes,
  blockGeometry,
  blockLines,
  blockText,
  buildSheet,
  clickTime,
  daysOf,
  lastDrawnDay,
  hourAxis,
  hoursText,
  importSummaryText,
  keySearchJql,
  laneBox,
  movedStart,
  reportText,
  resizedLength,
  stepMonth,
  trackHeight,
  type CalendarBlock,
} from "./calendarBlocks";

inTimeZone("Europe/Berlin");

function block(uid: string, start: string, seconds: number, over: Partial<CalendarBlock> = {}): CalendarBlock {
  return {
    uid,
    issue_key: "P-1",
    issue_summary: null,
    started_at: start,
    duration_seconds: seconds,
    description: "",
    external: false,
    parent_key: null,
    parent_summary: null,
    issue_status: null,
    ...over,
  };
}

describe("hour axis", () => {
  it.each([
    ["nothing", [], { start: 9, end: 19, span: 10 }],
    ["07:30 start", [block("a", "2025-03-10T07:30:00+01:00", 600)], { start: 7, end: 19, span: 12 }],
    ["ends 20:10", [block("a", "2025-03-10T19:00:00+01:00", 70 * 60)], { start: 9, end: 21, span: 12 }],
    ["runs past midnight", [block("a", "2025-03-10T23:00:00+01:00", 3 * 3600)], { start: 9, end: 24, span: 15 }],
  ])("%s", (_n, blocks, axis) => expect(hourAxis(blocks)).toEqual(axis));

  it("a late block is cut at midnight", () => {
    const axis = { start: 9, end: 24, span: 15 };
    const g = blockGeometry(block("a", "2025-03-10T23:00:00+01:00", 3 * 3600), axis);
    expect(g.left + g.width).toBeCloseTo(1, 9);
  });
});

describe("lanes", () => {
  it.each([
    ["touching blocks share a lane", ["10:00", 3600], ["11:00", 3600], 1],
    ["one minute of overlap opens a lane", ["10:00", 3600], ["10:59", 1860], 2],
  ] as const)("%s", (_n, [s1, d1], [s2, d2], count) => {
    const r = assignLanes([block("a", `2025-03-10T${s1}:00+01:00`, d1), block("b", `2025-03-10T${s2}:00+01:00`, d2)]);
    expect(r.count).toBe(count);
  });
});

describe("drag and click", () => {
  it("a click at 40 % of a 9–19 axis asks for 13:00", () => {
    expect(clickTime(0.4, { start: 9, end: 19, span: 10 })).toBe("13:00");
    expect(clickTime(0.41, { start: 9, end: 19, span: 10 })).toBe("13:00");
    expect(clickTime(0.43, { start: 9, end: 19, span: 10 })).toBe("13:15");
  });
  it("moves to another day in local time with the offset", () => {
    expect(movedStart("2025-03-28T10:00:00+01:00", "2025-03-31", 30)).toBe("2025-03-31T10:30:00+02:00");
    expect(movedStart("2025-03-10T10:00:00+01:00", "2025-03-10", -45)).toBe("2025-03-10T09:15:00+01:00");
  });
  it("resizing stops at one minute", () => {
    expect(resizedLength(600, -20)).toBe(60);
    expect(resizedLength(600, 5)).toBe(900);
  });
});

describe("range", () => {
  it("steps the month from 31 January to the whole of February", () => {
    expect(stepMonth("2025-01-31", 1)).toEqual({ from: "2025-02-01", to: "2025-02-28" });
  });
  it("counts days across the clock change", () => {
    expect(daysOf("2025-03-29", "2025-04-01")).toEqual(["2025-03-29", "2025-03-30", "2025-03-31", "2025-04-01"]);
  });
  it.each([
    ["2025-01-06", "2025-01-12", "2025-01-12", 7],
    ["2024-01-01", "2025-02-03", "2025-02-03", 400],
    ["2024-01-01", "2025-12-31", "2025-02-03", 400],
    // A year still being typed: its days, not the 1900s.
    ["0002-03-02", "2026-03-02", "0003-04-05", 400],
    ["2025-01-12", "2025-01-06", "2025-01-06", 0],
  ])("from %s to %s draws up to %s, %i days", (from, to, last, count) => {
    const days = daysOf(from, to);
    expect([lastDrawnDay(from, to), days.length]).toEqual([last, count]);
    if (count > 0) expect([days[0], days.at(-1)]).toEqual([from, last]);
  });
});

describe("timesheet", () => {
  it.each([
    [0, ""],
    [29, "0m"],
    [59, "1m"],
    [45 * 60, "45m"],
    [7200, "2h"],
    [5400, "1h 30m"],
  ])("hours text %s", (s, text) => expect(hoursText(s)).toBe(text));

  it("adds seconds before turning them into text; groups epics first, tasks without epic last", () => {
    const days = ["2025-03-10", "2025-03-11"];
    const sheet = buildSheet(
      [
        block("a", "2025-03-10T09:00:00+01:00", 30, { issue_key: "Z-1" }),
        block("b", "2025-03-10T10:00:00+01:00", 30, { issue_key: "Z-1" }),
        block("c", "2025-03-11T10:00:00+01:00", 3600, {
          issue_key: "B-2",
          parent_key: "EP-9",
          issue_status: "In Progress",
        }),
        block("d", "2025-03-11T11:00:00+01:00", 1800, { issue_key: "A-1", parent_key: "EP-1" }),
        block("e", "2025-03-12T11:00:00+01:00", 1800, { issue_key: "A-1", parent_key: "EP-1" }),
      ],
      days,
    );
    expect(hoursText(sheet.cellSeconds("Z-1", "2025-03-10"))).toBe("1m");
    expect(sheet.cells.get("Z-1\u00002025-03-10")).toHaveLength(2);
    expect(sheet.groups.map((g) => [g.parentKey, g.issues, g.total])).toEqual([
      ["EP-1", ["A-1"], 1800],
      ["EP-9", ["B-2"], 3600],
      [null, ["Z-1"], 60],
    ]);
    expect(sheet.columnTotal.get("2025-03-11")).toBe(5400);
    expect(sheet.grandTotal).toBe(5460);
    expect(sheet.status.get("B-2")).toBe("In Progress");
  });
});

describe("texts", () => {
  it("reports an issue once, with the lines of its described worklogs", () => {
    const text = reportText([
      block("a", "2025-03-11T09:00:00+01:00", 60, {
        issue_key: "P-1",
        issue_summary: "Payments",
        description: "review",
      }),
      block("b", "2025-03-10T09:00:00+01:00", 60, { issue_key: "P-2" }),
      block("c", "2025-03-10T09:00:00+01:00", 60, { issue_key: "P-1", description: "fix" }),
    ]);
    expect(text).toBe("P-1 - Payments\n  - review\n  - fix\n\nP-2");
  });
  it.each([
    [{ imported: 0, updated: 0, deleted: 0, warnings: [] }, "Already up to date"],
    [{ imported: 2, updated: 1, deleted: 0, warnings: ["x"] }, "Imported: 2, Updated: 1, Deleted: 0 (1 warning)"],
    [{ imported: 0, updated: 0, deleted: 0, warnings: ["x", "y"] }, "Already up to date (2 warnings)"],
  ])("import summary %j", (r, text) => expect(importSummaryText(r)).toBe(text));
  it.each([
    ["proj", null],
    ["PROJ-", 'key >= "PROJ-0" AND key <= "PROJ-9999" ORDER BY key ASC'],
    ["proj-12", 'key = "PROJ-12"'],
    ['PROJ-1" OR project = X', null],
  ])("key search %s", (typed, jql) => expect(keySearchJql(typed)).toBe(jql));
});

describe("blocks in rows that grow", () => {
  it.each<[string, number, number, number, { top: number; height: number }]>([
    ["a single lane at the least height", trackHeight(1), 0, 1, { top: 6, height: 28 }],
    ["the second of three lanes at the least height", trackHeight(3), 1, 3, { top: 38, height: 28 }],
    ["a single lane in a row grown to 140 px", 140, 0, 1, { top: 6, height: 128 }],
    ["the second of two lanes sharing 140 px", 140, 1, 2, { top: 72, height: 62 }],
    ["never below 28 px in a track not yet measured", 0, 2, 3, { top: 70, height: 28 }],
  ])("%s", (_name, height, lane, lanes, want) => expect(laneBox(height, lane, lanes)).toEqual(want));

  it.each([
    [28, 1],
    [39, 1],
    [40, 2],
    [62, 3],
    [128, 8],
  ])("a %i px block holds %i line(s) of text", (height, lines) => expect(blockLines(height)).toBe(lines));

  it("gives a worklog's key and summary, and a meeting's title and task, as the block's whole text", () => {
    const meeting = {
      ...block("cal-7", "2025-03-10T09:30:00+01:00", 900),
      issue_key: "ZEN-1",
      calendarEvent: { title: "Daily standup with the payments team" } as CalendarBlock["calendarEvent"],
    };
    expect([
      blockText(block("local-1", "2025-03-10T09:00:00+01:00", 600), "Payments gateway migration"),
      blockText(block("local-2", "2025-03-10T09:00:00+01:00", 600), null),
      blockText(meeting, null),
      blockText({ ...meeting, issue_key: "" }, null),
    ]).toEqual([
      "P-1 Payments gateway migration",
      "P-1",
      "Daily standup with the payments team ZEN-1",
      "Daily standup with the payments team",
    ]);
  });
});
