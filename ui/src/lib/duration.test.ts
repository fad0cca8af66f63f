// @vitest-environment node
import { describe, expect, it } from "vitest";
import { formatDurationShort, parseDuration } from "./duration";

describe("parseDuration", () => {
  it.each([
    ["", 0],
    ["0", 0],
    ["1.5", 5400],
    ["90m", 5400],
    ["1h30m", 5400],
    ["1h 30m", 5400],
    [" 1H 30M ", 5400],
    ["2h", 7200],
    ["0.25h", 900],
    ["90", 324000],
    ["-5", null],
    ["30s", null],
    ["1h30", null],
    ["abc", null],
    ["1.5m", null],
  ])("%j → %j", (text, want) => {
    expect(parseDuration(text)).toBe(want);
  });
});

describe("formatDurationShort", () => {
  it.each([
    [0, ""],
    [-60, ""],
    [29, "0m"],
    [30, "1m"],
    [2700, "45m"],
    [3600, "1h"],
    [5400, "1h 30m"],
    [5429, "1h 30m"],
  ])("%i → %j", (s, want) => {
    expect(formatDurationShort(s)).toBe(want);
  });
});
