import { describe, expect, it } from "vitest";
import { inTimeZone } from "../test/timeZone";
import type { Worklog } from "./commands/worklogs";
import { worklog } from "../test/worklog";
import {
  dayHeading,
  failedCount,
  pendingCount,
  railEntries,
  railGeometry,
  sortWorklogs,
  tooltipPosition,
  trackedSeconds,
} from "./worklogView";


describe("the day's list and totals", () => {
  const items = [
    worklog(1, "2026-03-02T09:00:00+01:00", 600, "synced"),
    worklog(2, "2026-03-02T08:00:00+01:00", 300, "error"),
    worklog(3, "2026-03-02T11:00:00+01:00", 900, "synced"),
    worklog(4, "2026-03-02T10:00:00+01:00", 1200, "pending"),
  ];

  it("puts unsynced rows first, each group newest first", () => {
    expect(sortWorklogs(items).map((w) => w.id)).toEqual([4, 2, 3, 1]);
  });

  it("counts only pending rows as waiting for a push", () => {
    expect(pendingCount(items)).toBe(1);
    expect(pendingCount([items[1]])).toBe(0);
    expect(failedCount(items)).toBe(1);
  });

  it("adds only the running segment of a live timer, never on another day", () => {
    // After a pause and resume the closed segment is a worklog already.
    expect(trackedSeconds(items, true, 45)).toBe(3045);
    expect(trackedSeconds(items, false, 45)).toBe(3000);
  });
});

describe("the timeline rail", () => {
  inTimeZone("Europe/Berlin");
  const day = "2026-03-02";
  const rail = (...logs: Worklog[]) => railGeometry(railEntries(logs, day), day);

  it.each([
    ["only 10:00 to 11:00 keeps 9 to 19", [worklog(1, "2026-03-02T10:00:00+01:00", 3600)], 9, 19],
    ["07:30 widens the start to 7", [worklog(1, "2026-03-02T07:30:00+01:00", 1800)], 7, 19],
    ["19:10 to 20:10 widens the end to 21", [worklog(1, "2026-03-02T19:10:00+01:00", 3600)], 9, 21],
    ["past midnight ends at 24", [worklog(1, "2026-03-02T23:00:00+01:00", 7200)], 9, 24],
    ["no entries", [], 9, 19],
  ])("%s", (_name, logs, start, end) => {
    const r = rail(...(logs as Worklog[]));
    expect([r.startHour, r.endHour]).toEqual([start, end]);
    expect(r.hours[0]).toBe(start);
    expect(r.hours.at(-1)).toBe(end);
  });

  it("places bars by minutes in the span, at least 0.4 % wide, coloured by the parent", () => {
    const r = rail(
      worklog(1, "2026-03-02T14:00:00+01:00", 3600, "pending", { issue_parent_key: "EPIC-1" }),
      worklog(2, "2026-03-02T09:00:00+01:00", 5),
    );
    expect(r.bars[0].leftPct).toBeCloseTo(50);
    expect(r.bars[0].widthPct).toBeCloseTo(10);
    expect(r.bars[0].hueKey).toBe("EPIC-1");
    expect(r.bars[1].widthPct).toBe(0.4);
    expect(r.bars[1].hueKey).toBe("ZEN-2");
  });

  it("draws a worklog that ends after midnight to the end of the rail", () => {
    const r = rail(worklog(1, "2026-03-02T23:00:00+01:00", 7200));
    expect(r.bars[0].leftPct + r.bars[0].widthPct).toBeCloseTo(100);
  });

  it("leaves out worklogs of other days", () => {
    expect(railEntries([worklog(1, "2026-03-01T23:30:00+01:00", 60)], day)).toEqual([]);
  });
});

describe("the tooltip's place", () => {
  it.each([
    ["centred under the pointer", 500, 100, 380, 118],
    ["kept off the left edge", 20, 100, 8, 118],
    ["kept off the right edge", 790, 100, 552, 118],
    ["above the pointer near the bottom", 500, 560, 380, 456],
    ["never above 8 px", 500, 60, 380, 78],
  ])("%s", (_n, x, y, left, top) => expect(tooltipPosition(x, y, 800, 600)).toEqual({ left, top }));

  it("goes above but not past 8 px in a short window", () => expect(tooltipPosition(100, 50, 800, 120).top).toBe(8));
});

describe("the day heading", () => {
  it("reads weekday · month day, year", () => expect(dayHeading("2026-01-05", "en-US")).toBe("Mon · Jan 5, 2026"));
});
