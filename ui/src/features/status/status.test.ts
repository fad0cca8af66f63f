import { describe, expect, it } from "vitest";
import { classifyStatus, statusOptions } from "./status";

describe("classifyStatus", () => {
  it.each([
    ["Won't Do", "blocked"],
    ["Canceled", "blocked"],
    ["Unblocked", "blocked"],
    ["Done", "done"],
    ["Not Done", "done"],
    ["Incomplete", "done"],
    ["Ready for Review", "review"],
    ["Ready for Dev", "ready"],
    ["Ready to Deploy", "ready"],
    ["Ready", "todo"],
    ["  Ready  ", "todo"],
    ["Reopened", "reopened"],
    ["Evaluation", "review"],
    ["Selected for Development", "todo"],
    ["Estimation", "neutral"],
    ["In Progress", "progress"],
    ["On Hold", "waiting"],
    ["", "neutral"],
    [null, "neutral"],
  ])("%s → %s", (name, category) => {
    expect(classifyStatus(name)).toBe(category);
  });
});

describe("statusOptions", () => {
  it("puts names starting with the text first and drops the rest", () => {
    expect(statusOptions(["Done", "In Progress", "Progress Review", "Work in progress"], "prog")).toEqual([
      "Progress Review",
      "In Progress",
      "Work in progress",
    ]);
  });
  it("lists every name in order for an empty text", () => {
    expect(statusOptions(["b", "A", "c"], "  ")).toEqual(["A", "b", "c"]);
  });
});
