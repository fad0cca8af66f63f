// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { inTimeZone } from "../test/timeZone";
import {
  formatClock,
  formatDate,
  formatDueDate,
  formatDuration,
  formatShortDateTime,
  isDueSoon,
  splitDuration,
  toLocalRfc3339,
} from "./format";

describe("formatClock", () => {
  it.each([
    [0, true, "00:00:00"],
    [59, true, "00:00:59"],
    [3600, true, "01:00:00"],
    [3661, true, "01:01:01"],
    [360000, true, "100:00:00"],
    [5400, false, "01:30"],
    [5459, false, "01:30"],
  ])("%i seconds (seconds shown: %s) → %s", (s, withSeconds, want) => {
    expect(formatClock(s, withSeconds)).toBe(want);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0m"],
    [1, "1m"],
    [59, "1m"],
    [60, "1m"],
    [61, "2m"],
    [3600, "1h 0m"],
    [3660, "1h 1m"],
    [5400, "1h 30m"],
  ])("%i → %s", (s, want) => {
    expect(formatDuration(s)).toBe(want);
  });
});

describe("splitDuration", () => {
  it.each([
    [0, 0, 1],
    [30, 0, 1],
    [5400, 1, 30],
    [86400, 23, 59],
  ])("%i seconds → %ih %im", (s, hours, minutes) => {
    expect(splitDuration(s)).toEqual({ hours, minutes });
  });
});

describe("formatDate and formatShortDateTime", () => {
  it("give back text that is not a timestamp unchanged", () => {
    expect(formatDate("not a date")).toBe("not a date");
    expect(formatShortDateTime("2025-13-45Tnope")).toBe("2025-13-45Tnope");
  });

  it("show the local date and a 24-hour time without the year", () => {
    expect(formatDate("2025-03-07T10:00:00Z")).toMatch(/07.*03.*2025|03.*07.*2025/);
    const short = formatShortDateTime("2025-03-07T15:04:00Z");
    expect(short).not.toContain("2025");
  });
});

describe("toLocalRfc3339", () => {
  describe("in Berlin", () => {
    inTimeZone("Europe/Berlin");
    it.each([
      [[2025, 0, 15, 9, 5, 7], "2025-01-15T09:05:07+01:00"],
      // The hour after the change to summer time.
      [[2025, 2, 30, 3, 30, 0], "2025-03-30T03:30:00+02:00"],
      [[2025, 6, 1, 23, 59, 59], "2025-07-01T23:59:59+02:00"],
    ])("%j → %s", (parts, want) => {
      const [y, mo, d, h, mi, se] = parts;
      expect(toLocalRfc3339(new Date(y, mo, d, h, mi, se))).toBe(want);
    });
  });

  describe("in New York", () => {
    inTimeZone("America/New_York");
    it.each([
      [[2025, 0, 15, 9, 5, 7], "2025-01-15T09:05:07-05:00"],
      [[2025, 2, 9, 12, 0, 0], "2025-03-09T12:00:00-04:00"],
    ])("%j → %s", (parts, want) => {
      const [y, mo, d, h, mi, se] = parts;
      expect(toLocalRfc3339(new Date(y, mo, d, h, mi, se))).toBe(want);
    });
  });

  describe("in UTC", () => {
    inTimeZone("UTC");
    it("writes a zero offset as +00:00", () => {
      expect(toLocalRfc3339(new Date(Date.UTC(2025, 4, 6, 7, 8, 9)))).toBe("2025-05-06T07:08:09+00:00");
    });
  });
});

describe("formatDueDate", () => {
  afterEach(() => vi.useRealTimers());

  describe("in Berlin on the day before the change to summer time", () => {
    inTimeZone("Europe/Berlin");
    it.each([
      ["2025-03-29", "Today"],
      ["2025-03-30", "Tomorrow"],
      ["2025-03-28", "Yesterday"],
      [null, null],
      ["", null],
      ["2025-03", null],
      ["2025-00-10", null],
      ["20250329", null],
      ["2025-xx-10", null],
    ])("%j → %j", (text, want) => {
      vi.useFakeTimers({ now: new Date(2025, 2, 29, 22, 30) });
      expect(formatDueDate(text)).toBe(want);
    });

    it("counts the 23-hour day as one day", () => {
      vi.useFakeTimers({ now: new Date(2025, 2, 30, 12, 0) });
      expect(formatDueDate("2025-03-31")).toBe("Tomorrow");
      expect(formatDueDate("2025-03-29")).toBe("Yesterday");
    });
  });

  describe("in New York", () => {
    inTimeZone("America/New_York");
    it("shows a short date, with the year only for another year", () => {
      vi.useFakeTimers({ now: new Date(2025, 5, 10, 8, 0) });
      const thisYear = formatDueDate("2025-07-04");
      const otherYear = formatDueDate("2026-01-05");
      expect(thisYear).not.toBeNull();
      expect(thisYear).not.toContain("2025");
      expect(thisYear).toMatch(/4/);
      expect(otherYear).toContain("2026");
    });

    it("lets a day beyond its month count on into the next", () => {
      vi.useFakeTimers({ now: new Date(2025, 2, 31, 8, 0) });
      expect(formatDueDate("2025-03-32")).toBe("Tomorrow");
    });
  });

  it("isDueSoon holds for today and tomorrow only", () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 10, 8, 0) });
    expect([isDueSoon("2025-06-10"), isDueSoon("2025-06-11"), isDueSoon("2025-06-09"), isDueSoon(null)]).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });
});
