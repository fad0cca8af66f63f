// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ZONES, inTimeZone } from "../test/timeZone";
import { addDays, addMonths, countWeekdays, gridDayMove, monthGrid, startOfWeek, toIsoDate } from "./dates";

describe.each(ZONES)("date helpers in %s", (tz) => {
  inTimeZone(tz);

  it.each([
    // Across Berlin's change to summer time (2025-03-30) and New York's (2025-03-09).
    ["2025-03-29", 1, "2025-03-30"],
    ["2025-03-29", 2, "2025-03-31"],
    ["2025-03-08", 1, "2025-03-09"],
    ["2025-03-08", 2, "2025-03-10"],
    ["2025-10-26", -1, "2025-10-25"],
    ["2025-11-02", 1, "2025-11-03"],
    ["2024-12-31", 1, "2025-01-01"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2025-01-10", 0, "2025-01-10"],
    // Years below 100, as a year field passes through while it is typed.
    ["0002-12-31", 1, "0003-01-01"],
    ["0099-03-01", -1, "0099-02-28"],
  ])("addDays(%s, %i) = %s", (iso, n, want) => {
    expect(addDays(iso, n)).toBe(want);
  });

  it.each([
    // [date parts], Monday of that week.
    [[2025, 2, 30, 23, 30], "2025-03-24"], // Sunday night of the clock change
    [[2025, 2, 31, 0, 0], "2025-03-31"], // Monday itself
    [[2025, 2, 12, 8, 0], "2025-03-10"],
    [[2025, 0, 1, 12, 0], "2024-12-30"],
  ])("startOfWeek(%j) is local midnight of %s", (parts, want) => {
    const [y, m, d, h, mi] = parts as number[];
    const monday = startOfWeek(new Date(y, m, d, h, mi));
    expect(toIsoDate(monday)).toBe(want);
    expect([monday.getHours(), monday.getMinutes(), monday.getDay()]).toEqual([0, 0, 1]);
  });

  it("toIsoDate gives the local calendar date", () => {
    expect(toIsoDate(new Date(2025, 2, 30, 0, 30))).toBe("2025-03-30");
    expect(toIsoDate(new Date(2025, 11, 31, 23, 59))).toBe("2025-12-31");
  });

  it.each([
    // September 2025 begins on a Monday, March 2025 on a Saturday.
    [2025, 8, "2025-09-01", "2025-10-12"],
    [2025, 2, "2025-02-24", "2025-04-06"],
    [2025, 9, "2025-09-29", "2025-11-09"],
  ])("monthGrid(%i, %i) runs from %s to %s", (year, month, first, last) => {
    const grid = monthGrid(year, month);
    expect(grid).toHaveLength(42);
    expect([grid[0], grid[41]]).toEqual([first, last]);
    expect(new Set(grid).size).toBe(42);
    for (let i = 1; i < grid.length; i++) expect(grid[i]).toBe(addDays(grid[i - 1], 1));
  });

  it.each([
    ["2025-03-29", "2025-03-30", 0], // Saturday to Sunday
    ["2025-03-24", "2025-03-30", 5], // a whole week, clock change included
    ["2025-03-03", "2025-03-14", 10],
    ["2025-03-26", "2025-03-26", 1],
    ["2025-03-27", "2025-03-26", 0],
  ])("countWeekdays(%s, %s) = %i", (start, end, want) => {
    expect(countWeekdays(start, end)).toBe(want);
  });
});

describe("moving through a month's grid of days", () => {
  // 2026-03-31 is a Tuesday.
  it.each([
    ["ArrowLeft", false, "2026-03-30"],
    ["ArrowRight", false, "2026-04-01"],
    ["ArrowUp", false, "2026-03-24"],
    ["ArrowDown", false, "2026-04-07"],
    ["Home", false, "2026-03-30"],
    ["End", false, "2026-04-05"],
    ["PageUp", false, "2026-02-28"],
    ["PageDown", false, "2026-04-30"],
    ["PageUp", true, "2025-03-31"],
    ["PageDown", true, "2027-03-31"],
    ["Enter", false, null],
  ])("%s (Shift %s) from Tuesday 31 March", (key, shift, want) => {
    expect(gridDayMove("2026-03-31", key, shift)).toBe(want);
  });

  it("a month on keeps the day, or takes the month's last", () => {
    expect(addMonths("2026-01-15", 1)).toBe("2026-02-15");
    expect(addMonths("2024-01-31", 1)).toBe("2024-02-29");
    expect(addMonths("2026-12-31", 2)).toBe("2027-02-28");
    expect(addMonths("2026-03-10", -3)).toBe("2025-12-10");
  });
});
