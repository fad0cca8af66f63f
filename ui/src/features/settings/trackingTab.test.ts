import { describe, expect, it } from "vitest";
import { dailyTargetFromText, hoursLabel, minutesLabel, movedStatus, withStatus } from "./trackingTab";

describe("status lists", () => {
  it.each([
    [["Done"], "done", null],
    [["Done"], " Review ", ["Done", "Review"]],
    [["Done"], "   ", null],
    [[], "In Progress", ["In Progress"]],
  ])("%j + %j gives %j", (list, typed, out) => expect(withStatus(list, typed)).toEqual(out));

  it.each([
    [1, -1, ["B", "A", "C"]],
    [1, 1, ["A", "C", "B"]],
    [0, -1, null],
    [2, 1, null],
  ] as const)("moving %i by %i", (i, d, out) => expect(movedStatus(["A", "B", "C"], i, d)).toEqual(out));
});

describe("daily target field", () => {
  it.each([
    ["7.3", 7.5],
    ["7.2", 7],
    ["7.25", 7.5],
    ["0.1", 0.5],
    ["30", 24],
    ["8", 8],
    ["0", null],
    ["-2", null],
    ["x", null],
    ["", null],
  ])("%j stores %j", (text, out) => expect(dailyTargetFromText(text)).toBe(out));
});

describe("segment labels", () => {
  it("minutes and hours", () => {
    expect([15, 30, 60].map(minutesLabel)).toEqual(["15m", "30m", "1h"]);
    expect([6, 48].map(hoursLabel)).toEqual(["6h", "48h"]);
  });
});
