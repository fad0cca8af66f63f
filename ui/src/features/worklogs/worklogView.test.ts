import { describe, expect, it } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import type { Worklog } from "../../lib/commands/worklogs";
import { worklog } from "../../test/worklog";
import {
  dayHeading,
  failedCount,
  filedStartMs,
  pendingCount,
  railEntries,
  railGeometry,
  railLabelsShown,
  sortWorklogs,
  POINTER_TIP,
  pointerTipAnchor,
  TOOLTIP_WIDTH,
  trackedSeconds,
} from "./worklogView";
import { placePopup } from "../../lib/placement";
import { toIsoDate } from "../../lib/dates";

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

describe("the timeline files a worklog under the same day as the list", () => {
  // The list files a start under the date it reads as written (a zero offset
  // is read in the local zone), wherever the machine is now: the rail places
  // it on that day, at the hour it reads as written.
  const day = "2026-03-18";
  describe.each(["America/New_York", "Europe/Berlin", "Asia/Tokyo"])("in %s", (zone) => {
    inTimeZone(zone);
    it.each([
      ["begun 00:30 in Berlin", "2026-03-18T00:30:00+01:00", true, 30],
      ["begun 23:30 the day before in New York", "2026-03-17T23:30:00-05:00", false, 0],
      ["begun 23:30 in New York", "2026-03-18T23:30:00-05:00", true, 23 * 60 + 30],
      ["begun 09:15:30 in Kolkata", "2026-03-18T09:15:30.500+05:30", true, 9 * 60 + 15.5],
    ])("%s", (_name, startedAt, listed, minute) => {
      const entries = railEntries([worklog(1, startedAt, 1800)], day);
      expect(entries.length).toBe(listed ? 1 : 0);
      if (!listed) return;
      const start = new Date(entries[0].startMs);
      expect(toIsoDate(start)).toBe(day);
      expect(start.getHours() * 60 + start.getMinutes() + start.getSeconds() / 60).toBeCloseTo(minute);
      expect(entries[0].endMs - entries[0].startMs).toBe(1800 * 1000);
      const rail = railGeometry(entries, day);
      expect(rail.bars).toHaveLength(1);
      expect(rail.startHour).toBe(Math.min(9, Math.floor(minute / 60)));
    });
  });

  describe("a start written with a zero offset is read in the local zone", () => {
    inTimeZone("America/New_York");
    it.each([
      ["2026-03-18T04:30:00Z", "2026-03-18", 30],
      ["2026-03-18T03:30:00+00:00", "2026-03-17", 23 * 60 + 30],
    ])("%s", (startedAt, filed, minute) => {
      const ms = filedStartMs(startedAt);
      expect(toIsoDate(new Date(ms))).toBe(filed);
      expect(new Date(ms).getHours() * 60 + new Date(ms).getMinutes()).toBe(minute);
      expect(ms).toBe(Date.parse(startedAt));
    });
  });

  it("leaves out a start that does not parse", () => {
    expect(Number.isNaN(filedStartMs("yesterday"))).toBe(true);
    expect(railEntries([worklog(1, "yesterday", 60)], day)).toEqual([]);
  });
});

describe("the tooltip's place", () => {
  // A tooltip of the expected 90 px height.
  const tooltipPlace = (x: number, y: number, width: number, height: number) => {
    const p = placePopup(pointerTipAnchor(x, y), { width: TOOLTIP_WIDTH, height: 90 }, { width, height }, POINTER_TIP);
    return { left: p.left, top: p.top };
  };
  it.each([
    ["centred under the pointer", 500, 100, 380, 118],
    ["kept off the left edge", 20, 100, 8, 118],
    ["kept off the right edge", 790, 100, 552, 118],
    ["above the pointer near the bottom", 500, 560, 380, 456],
    ["never above 8 px", 500, 60, 380, 78],
  ])("%s", (_n, x, y, left, top) => expect(tooltipPlace(x, y, 800, 600)).toEqual({ left, top }));

  it("goes above but not past 8 px in a short window", () => expect(tooltipPlace(100, 50, 800, 120).top).toBe(8));
});

describe("the day heading", () => {
  it("reads weekday · month day, year", () => expect(dayHeading("2026-01-05", "en-US")).toBe("Mon · Jan 5, 2026"));
});

describe("the rail's hour labels", () => {
  const hours = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  const shownOf = (from: number, to: number, width: number) => {
    const hs = hours(from, to);
    const shown = railLabelsShown(hs, width, 5.7);
    return hs.filter((_, i) => shown[i]);
  };
  it.each<[string, number, number, number, number[]]>([
    ["all of 9 to 19 on a wide scale", 9, 19, 700, hours(9, 19)],
    ["all of 9 to 19 where 18:00 stays 6 px clear of 19:00", 9, 19, 488, hours(9, 19)],
    ["every second hour of 9 to 19 rather than all but 18:00", 9, 19, 487, [9, 11, 13, 15, 17, 19]],
    // The 400 px scale of a 440 px window: 9:00 starts at the left end and
    // takes 23 px, 10:00 is centred 40 px further and would start 3 px after it.
    ["every second hour of 9 to 19 on the scale of a 440 px window", 9, 19, 400, [9, 11, 13, 15, 17, 19]],
    ["every second hour of 7 to 21", 7, 21, 400, [7, 9, 11, 13, 15, 17, 19, 21]],
    ["the label next to the last one gives way to it", 9, 20, 330, [9, 11, 13, 15, 17, 20]],
    ["every third hour of a whole day", 0, 24, 400, [0, 3, 6, 9, 12, 15, 18, 21, 24]],
    ["the ends alone on a very short scale", 9, 19, 80, [9, 19]],
    ["the first alone when even the ends touch", 9, 19, 40, [9]],
    ["all while the scale is not measured", 9, 19, 0, hours(9, 19)],
  ])("%s", (_name, from, to, width, want) => expect(shownOf(from, to, width)).toEqual(want));

  it("never lets two shown labels come closer than 6 px", () => {
    for (let width = 60; width <= 900; width += 7) {
      for (const [from, to] of [
        [9, 19],
        [7, 21],
        [0, 24],
        [6, 19],
      ]) {
        const hs = hours(from, to);
        const shown = railLabelsShown(hs, width, 5.7);
        const boxes = hs
          .map((h, i) => {
            const x = (i / (hs.length - 1)) * width;
            const w = `${h}:00`.length * 5.7;
            return i === 0 ? [x, x + w] : i === hs.length - 1 ? [x - w, x] : [x - w / 2, x + w / 2];
          })
          .filter((_, i) => shown[i]);
        for (let k = 1; k < boxes.length; k++) expect(boxes[k][0] - boxes[k - 1][1]).toBeGreaterThanOrEqual(6);
      }
    }
  });
});
