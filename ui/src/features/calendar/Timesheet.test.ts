import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import { fromLocal } from "./calendarBlocks";
import type { Worklog } from "../../lib/commands/worklogs";
import { inTimeZone } from "../../test/timeZone";
import { worklog } from "../../test/worklog";
import Timesheet from "./Timesheet.svelte";

inTimeZone("Europe/Berlin");

afterEach(cleanup);

const DAY = "2025-03-10";

function sheet(seconds: number | null) {
  const calls = {
    create: vi.fn(async (_issue: string, _day: string, _seconds: number) => {}),
    setLength: vi.fn(async (_w: Worklog, _seconds: number) => {}),
    remove: vi.fn(async (_w: Worklog) => {}),
    toast: vi.fn(),
  };
  const logs = seconds === null ? [] : [worklog(1, `${DAY}T09:00:00+01:00`, seconds, "pending", { issue_key: "P-1" })];
  // An empty cell is drawn only on a row that has time on another day.
  const other = worklog(2, "2025-03-11T09:00:00+01:00", 600, "pending", { issue_key: "P-1" });
  render(Timesheet, {
    days: [DAY, "2025-03-11"],
    today: DAY,
    blocks: [...logs, other].map(fromLocal),
    external: false,
    summaryOf: () => null,
    fromLabel: "10 Mar",
    toLabel: "11 Mar",
    onOpenIssue: vi.fn(),
    onEdit: vi.fn(),
    onCreate: calls.create,
    onSetLength: calls.setLength,
    onDelete: calls.remove,
    toast: calls.toast,
  });
  return calls;
}

// Opens the cell, types `typed` unless it is null, and leaves the field.
async function editCell(typed: string | null) {
  await fireEvent.click(screen.getByRole("button", { name: new RegExp(`^Edit P-1 on ${DAY}`) }));
  await tick();
  const field = document.querySelector<HTMLInputElement>(".cell-input")!;
  expect(document.activeElement).toBe(field);
  const shown = field.value;
  if (typed !== null) await fireEvent.input(field, { target: { value: typed } });
  await fireEvent.blur(field);
  await tick();
  return shown;
}

const asked = () => screen.queryByRole("alertdialog", { name: "Delete this worklog?" }) !== null;

describe("a timesheet cell", () => {
  it.each([
    // [case, stored seconds, typed text (null: none), shown text, length saved, created, delete asked]
    ["65 s left untouched", 65, null, "1m", null, null, false],
    ["3599 s left untouched", 3599, null, "1h", null, null, false],
    ["29 s left untouched", 29, null, "0m", null, null, false],
    ["an empty cell left untouched", null, null, "", null, null, false],
    ["65 s retyped as 2m", 65, "2m", "1m", 120, null, false],
    ["65 s retyped as its own text", 65, "1m", "1m", null, null, false],
    ["65 s set to 0", 65, "0", "1m", null, null, true],
    ["an empty cell given 30m", null, "30m", "", null, 1800, false],
  ])("%s", async (_name, stored, typed, shown, saved, created, deleteAsked) => {
    const calls = sheet(stored);
    expect(await editCell(typed)).toBe(shown);
    expect(calls.setLength.mock.calls.map(([, s]) => s)).toEqual(saved === null ? [] : [saved]);
    expect(calls.create.mock.calls).toEqual(created === null ? [] : [["P-1", DAY, created]]);
    expect(asked()).toBe(deleteAsked);
    expect(calls.toast).not.toHaveBeenCalled();
  });
});
