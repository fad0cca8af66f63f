// @vitest-environment node
import { describe, expect, it } from "vitest";
import { issueTypeKind, issueTypeLabel, priorityBars, priorityLabel, priorityLevel } from "./issueGlyphs";

describe("issueTypeKind", () => {
  it.each([
    ["Bug", "bug"],
    ["Story bug", "bug"],
    ["User Story", "story"],
    ["Epic", "epic"],
    ["Sub-task", "subtask"],
    ["Subtask", "subtask"],
    ["Sub", "task"],
    ["Task", "task"],
    ["", "task"],
    [null, "task"],
  ])("%j → %s", (type, kind) => {
    expect(issueTypeKind(type)).toBe(kind);
  });
});

describe("priorities", () => {
  it.each([
    ["Highest", "urgent"],
    ["Blocker", "urgent"],
    ["Critical", "urgent"],
    ["High", "high"],
    ["Major", "high"],
    ["Medium", "medium"],
    ["Low", "low"],
    ["Trivial", "low"],
    ["Lowest", "low"],
    [undefined, "medium"],
  ])("%j → %s", (priority, level) => {
    expect(priorityLevel(priority)).toBe(level);
  });

  it.each([
    [
      "urgent",
      [
        [1, 8, 5, "#e11d48"],
        [5.5, 5, 8, "#e11d48"],
        [10, 2, 11, "#e11d48"],
      ],
    ],
    [
      "medium",
      [
        [1, 10, 3, "#ca8a04"],
        [5.5, 7, 6, "#ca8a04"],
        [10, 4, 9, "#d1d5db"],
      ],
    ],
    [
      "low",
      [
        [1, 10, 3, "#64748b"],
        [5.5, 9, 4, "#d1d5db"],
        [10, 8, 5, "#d1d5db"],
      ],
    ],
  ] as const)("%s bars", (level, bars) => {
    expect(priorityBars(level).map((b) => [b.x, b.y, b.height, b.color])).toEqual(bars);
  });
});

describe("tooltips of the type and priority glyphs", () => {
  it.each([
    ["Bug", "Bug"],
    ["User Story", "Story"],
    ["Epic", "Epic"],
    ["Sub-task", "Subtask"],
    // The label needs only "sub"; the icon needs "sub" and "task".
    ["Sub-Aufgabe", "Subtask"],
    ["Aufgabe", "Task"],
    [null, "Task"],
  ])("type %j reads %s", (type, label) => {
    expect(issueTypeLabel(type)).toBe(label);
  });

  it.each([
    ["Blocker", "Urgent priority"],
    ["Major", "High priority"],
    ["Medium", "Medium priority"],
    ["Normal", "Medium priority"],
    ["Trivial", "Low priority"],
  ])("priority %j reads %s", (priority, label) => {
    expect(priorityLabel(priority)).toBe(label);
  });
});
