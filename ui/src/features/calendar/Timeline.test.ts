import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "@testing-library/svelte";
import { suggestionGhost, type CalendarBlock } from "./calendarBlocks";
import type { Worklog } from "../../lib/commands/worklogs";
import { inTimeZone } from "../../test/timeZone";
import { worklog as makeWorklog } from "../../test/worklog";
import Timeline from "./Timeline.svelte";

inTimeZone("Europe/Berlin");

const worklog = (id: number, start: string, seconds: number, status: Worklog["sync_status"] = "pending") =>
  makeWorklog(id, start, seconds, status, { issue_key: "P-1" });
const block = (w: Worklog): CalendarBlock => ({
  uid: `local-${w.id}`,
  issue_key: w.issue_key,
  issue_summary: null,
  started_at: w.started_at,
  duration_seconds: w.duration_seconds,
  description: "",
  external: false,
  parent_key: null,
  parent_summary: null,
  issue_status: null,
  localWorklog: w,
});

// Tracks are 600 px wide (10 h axis: one minute per px) and 44 px high, one per day row.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("track")) {
      const row = [...document.querySelectorAll(".track")].indexOf(this);
      return {
        left: 100,
        right: 700,
        width: 600,
        top: 44 * row,
        bottom: 44 * row + 44,
        height: 44,
        x: 100,
        y: 44 * row,
      } as DOMRect;
    }
    return { left: 160, right: 220, width: 60, top: 6, bottom: 34, height: 28, x: 160, y: 6 } as DOMRect;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show(worklogs: Worklog[]) {
  const onMove = vi.fn();
  const onCopy = vi.fn();
  const onEdit = vi.fn();
  render(Timeline, {
    days: ["2025-03-10", "2025-03-11"],
    today: "2025-03-10",
    blocks: worklogs.map(block),
    meetingsByDay: new Map(),
    external: false,
    now: Date.parse("2025-03-10T12:00:00Z"),
    openMeetingId: null,
    pickFor: () => null,
    suggestionFor: () => null,
    summaryOf: () => null,
    onEdit,
    onCreateAt: vi.fn(),
    onMeetingClick: vi.fn(),
    onMove,
    onCopy,
  });
  return { onMove, onCopy, onEdit };
}

function drag(dx: number, dy = 0, opts: { shift?: boolean; at?: number; uid?: string } = {}) {
  const el = document.querySelector<HTMLElement>(`[data-uid='${opts.uid ?? "local-1"}']`)!;
  const x = opts.at ?? 165;
  const ev = (type: string, cx: number, cy: number) =>
    new PointerEvent(type, {
      bubbles: true,
      pointerId: 1,
      button: 0,
      clientX: cx,
      clientY: cy,
      shiftKey: opts.shift ?? false,
    });
  el.dispatchEvent(ev("pointerdown", x, 20));
  window.dispatchEvent(ev("pointermove", x + dx, 20 + dy));
  window.dispatchEvent(ev("pointerup", x + dx, 20 + dy));
}

describe("dragging on the timeline", () => {
  it("moves a worklog by whole minutes, to another day", () => {
    const { onMove } = show([worklog(1, "2025-03-10T10:00:00+01:00", 3600)]);
    drag(30, 44);
    expect(onMove).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }), { startedAt: "2025-03-11T10:30:00+01:00" });
  });

  it("Shift copies a synced worklog and leaves it alone", () => {
    const { onMove, onCopy } = show([worklog(1, "2025-03-10T10:00:00+01:00", 3600, "synced")]);
    drag(-60, 0, { shift: true });
    expect(onMove).not.toHaveBeenCalled();
    expect(onCopy).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }), "2025-03-10T09:00:00+01:00");
  });

  it("the grip resizes, never below one minute", () => {
    const { onMove } = show([worklog(1, "2025-03-10T10:00:00+01:00", 600)]);
    drag(-30, 0, { at: 215 });
    expect(onMove).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }), { durationSeconds: 60 });
  });

  it("two pixels or less is a click", () => {
    const { onMove, onCopy } = show([worklog(1, "2025-03-10T10:00:00+01:00", 3600)]);
    drag(2);
    expect(onMove).not.toHaveBeenCalled();
    expect(onCopy).not.toHaveBeenCalled();
  });
});

describe("suggestion ghosts", () => {
  function showGhost() {
    const calls = { click: vi.fn(), preview: vi.fn(), edit: vi.fn(), move: vi.fn() };
    const ghost = suggestionGhost({
      uid: "ABC-1-2025-03-10T10:00:00+01:00",
      issue_key: "ABC-1",
      issue_summary: "Login page",
      started_at: "2025-03-10T10:00:00+01:00",
      duration_seconds: 1800,
    });
    render(Timeline, {
      days: ["2025-03-10", "2025-03-11"],
      today: "2025-03-10",
      blocks: [],
      meetingsByDay: new Map(),
      external: false,
      now: Date.parse("2025-03-10T12:00:00Z"),
      openMeetingId: null,
      pickFor: () => null,
      suggestionFor: () => null,
      summaryOf: () => null,
      onEdit: vi.fn(),
      onCreateAt: vi.fn(),
      onMeetingClick: vi.fn(),
      onMove: calls.move,
      onCopy: vi.fn(),
      ghosts: [ghost],
      activeGhostUid: ghost.uid,
      onGhostClick: calls.click,
      onGhostPreview: calls.preview,
      onGhostEdit: calls.edit,
    });
    return { calls, uid: ghost.uid };
  }

  it.each([
    {
      name: "a move sets the new start on its own day",
      dx: 45,
      dy: 44,
      at: 165,
      edit: { startedAt: "2025-03-10T10:45:00+01:00" },
    },
    { name: "the grip sets the new length", dx: 15, dy: 0, at: 215, edit: { durationSeconds: 2700 } },
  ])("$name", ({ dx, dy, at, edit }) => {
    const { calls, uid } = showGhost();
    drag(dx, dy, { at, uid });
    expect(calls.edit).toHaveBeenCalledWith({ uid: "ABC-1-2025-03-10T10:00:00+01:00", ...edit });
    expect(calls.preview).toHaveBeenLastCalledWith(null);
    expect(calls.preview.mock.calls.length).toBeGreaterThan(1);
    expect(calls.move).not.toHaveBeenCalled();
  });

  it("a click asks the panel to show the suggestion", () => {
    const { calls, uid } = showGhost();
    const el = document.querySelector<HTMLElement>(`[data-uid='${uid}']`)!;
    expect(el.classList.contains("wl-block-ghost-active")).toBe(true);
    el.click();
    expect(calls.click).toHaveBeenCalledWith("ABC-1-2025-03-10T10:00:00+01:00");
  });
});
