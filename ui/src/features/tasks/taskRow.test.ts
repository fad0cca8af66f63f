// @vitest-environment node
import { describe, expect, it } from "vitest";
import { estimatePill, formatHoursMinutes, loggedSeconds } from "./taskRow";

describe("logged time", () => {
  it("adds Jira's figure, unsynced, optimistically pushed and running seconds", () => {
    expect(loggedSeconds(3600, 300, 120, 45)).toBe(4065);
    expect(loggedSeconds(null, undefined, undefined, 0)).toBe(0);
  });

  it.each([
    [0, "0h"],
    [59, "1m"],
    [4000, "1h 7m"],
    [3600, "1h 0m"],
  ])("%i s reads %s", (s, text) => {
    expect(formatHoursMinutes(s)).toBe(text);
  });
});

describe("estimate pill", () => {
  it.each([
    [4000, 3600, { percent: 111, width: 100, tone: "warn" }],
    [1800, 3600, { percent: 50, width: 50, tone: "under" }],
    [3600, 3600, { percent: 100, width: 100, tone: "under" }],
    [4400, 3600, { percent: 122, width: 100, tone: "over" }],
  ])("%i of %i", (logged, estimate, expected) => {
    expect(estimatePill(logged, estimate)).toMatchObject(expected);
  });

  it("reads a tooltip of logged time, estimate and percentage", () => {
    expect(estimatePill(4000, 3600)?.tooltip).toBe("1h 7m of 1h 0m estimate · 111%");
  });

  it.each([
    [0, 3600],
    [100, 0],
    [100, null],
  ])("no pill for %j logged of %j", (logged, estimate) => {
    expect(estimatePill(logged, estimate)).toBeNull();
  });
});
