// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  normalizeHm,
  parseDailyTargetHours,
  parseFlag,
  parseIntChoice,
  parseNonEmptyText,
  parseNumberChoice,
  parseSavedJqlFilters,
  parseStatusList,
  parseTextChoice,
  parseTimeOfDay,
  parseWeekdays,
  roundDailyTarget,
} from "./parse";

describe("setting readers", () => {
  it.each([
    ["flag absent", () => parseFlag(null), undefined],
    ["flag false", () => parseFlag("false"), false],
    ["flag FALSE", () => parseFlag("FALSE"), true],
    ["flag 0", () => parseFlag("0"), true],
    ["flag yes", () => parseFlag("yes"), true],
    ["status list empty array", () => parseStatusList("[]"), []],
    ["status list unparsable", () => parseStatusList("[Done"), undefined],
    ["status list not an array", () => parseStatusList('{"a":1}'), undefined],
    ["status list cleaned", () => parseStatusList('[" Done ","done",3,"Testing",""]'), ["Done", "Testing"]],
    ["integer choice 45", () => parseIntChoice("45", [15, 30, 60]), undefined],
    ["integer choice 15abc", () => parseIntChoice("15abc", [15, 30, 60]), 15],
    ["integer choice leading blanks", () => parseIntChoice("  60", [15, 30, 60]), 60],
    ["integer choice 20", () => parseIntChoice("20", [5, 10, 15, 30, 60]), undefined],
    ["integer choice 5", () => parseIntChoice("5", [5, 10, 15, 30, 60]), 5],
    ["number choice 7", () => parseNumberChoice("7", [3, 5, 10, 15]), undefined],
    ["number choice 5x", () => parseNumberChoice("5x", [3, 5, 10, 15]), undefined],
    ["number choice 14", () => parseNumberChoice("14", [2, 5, 9, 14, 30]), 14],
    ["number choice empty", () => parseNumberChoice("", [0]), undefined],
    ["text choice", () => parseTextChoice("recent", ["day", "recent"]), "recent"],
    ["text choice case", () => parseTextChoice("Day", ["day", "recent"]), undefined],
    ["time 09:00", () => parseTimeOfDay("09:00"), "09:00"],
    ["time 9:00", () => parseTimeOfDay("9:00"), undefined],
    ["time 24:00", () => parseTimeOfDay("24:00"), undefined],
    ["time 23:60", () => parseTimeOfDay("23:60"), undefined],
    ["weekdays cleaned", () => parseWeekdays("[5,1,1,9,3]"), [1, 3, 5]],
    ["weekdays odd items", () => parseWeekdays('[7,"2",2.5,0,7]'), [7]],
    ["weekdays not an array", () => parseWeekdays("5"), undefined],
    ["non-empty text", () => parseNonEmptyText("x"), "x"],
    ["empty text", () => parseNonEmptyText(""), undefined],
    ["daily target 0", () => parseDailyTargetHours("0"), undefined],
    ["daily target 24.5", () => parseDailyTargetHours("24.5"), undefined],
    ["daily target 7.5", () => parseDailyTargetHours("7.5"), 7.5],
    ["daily target 24", () => parseDailyTargetHours("24"), 24],
    ["daily target Infinity", () => parseDailyTargetHours("Infinity"), undefined],
  ])("%s", (_name, read, want) => {
    expect(read()).toEqual(want);
  });
});

describe("normalizeHm", () => {
  it.each([
    [" 9:00 ", "09:00"],
    ["09:05", "09:05"],
    ["23:59", "23:59"],
    ["24:00", null],
    ["9:5", null],
    ["9:60", null],
    ["123:00", null],
    ["nine", null],
  ])("%j → %j", (text, want) => {
    expect(normalizeHm(text)).toBe(want);
  });
});

describe("roundDailyTarget", () => {
  it.each([
    [7.3, 7.5],
    [7.25, 7.5],
    [7.2, 7],
    [0.1, 0.5],
    [30, 24],
    [8, 8],
  ])("%f → %f", (hours, want) => {
    expect(roundDailyTarget(hours)).toBe(want);
  });
});

describe("parseSavedJqlFilters", () => {
  it.each([
    ["absent", null, null],
    ["empty", "", null],
    ["damaged", "[{", null],
    ["not an array", '{"id":"a"}', null],
    ["no whole record", '[{"id":"a","name":"A"},3]', null],
    [
      "whole records kept, others dropped",
      '[{"id":"a","name":"A","jql":"x","extra":1},{"id":"b","name":2,"jql":"y"},{"id":"c","name":"C","jql":""}]',
      [
        { id: "a", name: "A", jql: "x" },
        { id: "c", name: "C", jql: "" },
      ],
    ],
  ])("%s", (_name, text, want) => {
    expect(parseSavedJqlFilters(text)).toEqual(want);
  });
});
