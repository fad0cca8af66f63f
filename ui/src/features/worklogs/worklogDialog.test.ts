import { describe, expect, it } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import {
  clampField,
  createInitial,
  dateButtonText,
  editChanges,
  editInitial,
  endOf,
  startText,
  trackedLabel,
  validateCreate,
  validateEdit,
} from "./worklogDialog";
import { worklog } from "../../test/worklog";

describe("create dialog initial values", () => {
  const now = new Date(2026, 2, 2, 14, 7);
  it.each([
    ["20 s", 20, 0, 1],
    ["30 h", 30 * 3600, 23, 59],
    ["95 min", 5700, 1, 35],
  ])("a duplicate of %s proposes %i h %i m", (_n, secs, h, m) => {
    const f = createInitial(
      { duplicateOf: worklog(7, "2026-02-01T09:00:00Z", secs, "synced", { description: "note", issue_summary: "S" }) },
      now,
    );
    expect([f.hours, f.minutes, f.issueKey, f.summary, f.description]).toEqual([h, m, "ZEN-7", "S", "note"]);
    // A duplicate is dated today at the current time unless a date is given.
    expect([f.date, f.start]).toEqual(["2026-03-02", "14:07"]);
  });

  it("otherwise 30 minutes on the preselected issue, at the given date and time", () => {
    const f = createInitial(
      { preselectedIssue: { issue_key: "A-1", summary: "Ay" }, selectedDate: "2026-01-05", selectedTime: "08:15" },
      now,
    );
    expect(f).toEqual({
      issueKey: "A-1",
      summary: "Ay",
      hours: 0,
      minutes: 30,
      description: "",
      date: "2026-01-05",
      start: "08:15",
    });
    expect(createInitial({}, now).issueKey).toBe("");
  });
});

describe("edit dialog", () => {
  inTimeZone("Europe/Berlin");
  const w = worklog(3, "2026-03-02T09:05:42.500+01:00", 65, "pending", { description: "d" });

  it("shows whole hours and minutes and the local date and start", () => {
    expect(editInitial(w)).toMatchObject({ hours: 0, minutes: 1, date: "2026-03-02", start: "09:05" });
    expect(editInitial(worklog(1, "2026-03-02T09:00:00+01:00", 30 * 3600 + 125))).toMatchObject({
      hours: 30,
      minutes: 2,
    });
  });

  it("sends nothing that was not changed: a 65 s worklog stays 65 s, its start keeps its seconds", () => {
    const initial = editInitial(w);
    expect(editChanges(initial, { ...initial })).toEqual({});
    expect(editChanges(initial, { ...initial, description: "new" })).toEqual({ description: "new" });
    expect(editChanges(initial, { ...initial, minutes: 2 })).toEqual({ durationSeconds: 120 });
    expect(editChanges(initial, { ...initial, start: "10:00" })).toEqual({ startedAt: "2026-03-02T10:00:00+01:00" });
    expect(editChanges(initial, { ...initial, issueKey: "B-2" })).toEqual({ issueKey: "B-2" });
  });

  it.each([
    ["09:05", null],
    ["23:59", null],
    ["9:5", "Start must be a time as HH:MM (00:00 to 23:59)"],
    ["9:05", "Start must be a time as HH:MM (00:00 to 23:59)"],
    ["24:00", "Start must be a time as HH:MM (00:00 to 23:59)"],
    ["abc", "Start must be a time as HH:MM (00:00 to 23:59)"],
  ])("start %j: %s", (start, error) => {
    expect(validateEdit({ ...editInitial(w), start })).toBe(error);
  });

  it("refuses a zero duration first", () => {
    expect(validateEdit({ ...editInitial(w), hours: 0, minutes: 0, start: "x" })).toBe("Duration must be > 0");
  });
});

describe("shared fields", () => {
  inTimeZone("Europe/Berlin");
  it.each([
    ["23:30", 1, 0, "00:30"],
    ["09:00", 0, 45, "09:45"],
    ["22:00", 23, 59, "21:59"],
    ["abc", 1, 0, "—"],
    ["9", 1, 0, "—"],
  ])("%s + %ih %im ends %s", (start, h, m, end) => expect(endOf(start, h, m)).toBe(end));

  it.each([
    ["", 23, 0],
    ["7", 23, 7],
    ["12abc", 59, 12],
    ["99", 23, 23],
    ["-3", 59, 0],
    ["x5", 59, 0],
  ])("typed %j (max %i) gives %i", (text, max, out) => expect(clampField(text, max)).toBe(out));

  it("labels and dates", () => {
    expect(trackedLabel(1, 5)).toBe("1h 05m tracked");
    expect(dateButtonText("2026-03-02")).toBe("03/02/2026");
    expect(dateButtonText("odd")).toBe("odd");
    expect(startText("2026-03-02", "09:05")).toBe("2026-03-02T09:05:00+01:00");
    expect(startText("2026-03-02", "abc")).toBe("2026-03-02Tabc:00");
  });

  it("create validation", () => {
    const base = {
      issueKey: "A-1",
      summary: "",
      hours: 0,
      minutes: 30,
      description: "",
      date: "2026-03-02",
      start: "abc",
    };
    expect(validateCreate(base)).toBeNull();
    expect(validateCreate({ ...base, issueKey: "" })).toBe("Select a task");
    expect(validateCreate({ ...base, minutes: 0 })).toBe("Duration must be > 0");
  });
});
