// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import type { StatusCategory, TouchEvent } from "../../lib/commands/recentWork";
import {
  RangeSyncQueue,
  addMinutes,
  buildSuggestions,
  copyUid,
  dragPatch,
  formatClock,
  formatDuration,
  formatLocalIso,
  freeIntervals,
  isCopyDrag,
  markExisting,
  overlapping,
  parseDuration,
  roundTo,
  sizeCandidate,
  trimSlot,
  type Suggestion,
  type UnsizedCandidate,
  type WorklogLike,
} from "./engine";

// Times of 2024-03-05 in Berlin (+01:00), written "HH:MM" or "HH:MM:SS".
const at = (hm: string) => `2024-03-05T${hm.length === 5 ? `${hm}:00` : hm}+01:00`;
const ms = (hm: string) => Date.parse(at(hm));
const DAY_START = () => Date.parse("2024-03-05T00:00:00+01:00");
const DAY_END = () => Date.parse("2024-03-06T00:00:00+01:00");

function status(hm: string, key: string, from: StatusCategory, to: StatusCategory): TouchEvent {
  return {
    timestamp: at(hm),
    issue_key: key,
    kind: "status",
    label: "status",
    transition: { fromStatusId: "1", toStatusId: "2", fromCategory: from, toCategory: to },
  };
}
const start = (hm: string, key = "A-1") => status(hm, key, "todo", "in_progress");
const done = (hm: string, key = "A-1") => status(hm, key, "in_progress", "done");
const comment = (hm: string, key = "A-1"): TouchEvent => ({
  timestamp: at(hm),
  issue_key: key,
  kind: "comment",
  label: "Commented",
  transition: null,
});
const worklog = (key: string, from: string, minutes: number): WorklogLike => ({
  issue_key: key,
  started_at: at(from),
  duration_seconds: minutes * 60,
});

// One line per suggestion: "KEY HH:MM-HH:MM confidence" or "KEY reason".
function summary(list: Suggestion[]): string[] {
  return list.map((s) => {
    if (s.kind === "unsized") return `${s.issue_key} ${s.reason}`;
    const begin = Date.parse(s.started_at);
    return `${s.issue_key} ${formatClock(begin)}-${formatClock(begin + s.duration_seconds * 1000)} ${s.confidence}`;
  });
}

describe("buildSuggestions", () => {
  inTimeZone("Europe/Berlin");

  it.each<[string, TouchEvent[], WorklogLike[], string, string[]]>([
    ["one start on a free day", [start("10:00")], [], "18:00", ["A-1 10:00-10:30 low"]],
    ["start and done, unrounded ends", [start("09:02"), done("10:17")], [], "18:00", ["A-1 09:02-10:17 high"]],
    [
      "start and done more than 90 minutes apart",
      [start("09:02"), done("11:47")],
      [],
      "18:00",
      ["A-1 09:02-09:30 low", "A-1 11:20-11:47 low"],
    ],
    ["two comments 10 minutes apart", [comment("14:03"), comment("14:13")], [], "18:00", ["A-1 13:55-14:20 medium"]],
    [
      "two comments 95 minutes apart",
      [comment("10:00"), comment("11:35")],
      [],
      "18:00",
      ["A-1 09:45-10:15 low", "A-1 11:20-11:50 low"],
    ],
    ["two comments 90 minutes apart", [comment("10:00"), comment("11:30")], [], "18:00", ["A-1 09:30-11:45 medium"]],
    ["a session covered by a worklog", [comment("10:00")], [worklog("X-9", "09:00", 180)], "18:00", ["A-1 occupied"]],
    ["a comment just before now, clipped to now", [comment("17:55")], [], "18:00", ["A-1 17:40-18:00 low"]],
    ["a start 2 minutes before now", [start("17:58")], [], "18:00", ["A-1 future"]],
    ["a touch 90 s after now counts as now", [comment("18:01:30")], [], "18:00", ["A-1 17:45-18:00 low"]],
    ["a touch 3 minutes after now", [comment("18:03")], [], "18:00", ["A-1 future"]],
    [
      "three issues within a minute share an extended span",
      [comment("10:00:00", "A-1"), comment("10:00:30", "B-1"), comment("10:01:00", "C-1")],
      [],
      "18:00",
      ["A-1 09:59-10:04 low", "B-1 10:04-10:09 low", "C-1 10:09-10:14 low"],
    ],
    [
      "three issues within a minute before a worklog",
      [comment("10:00:00", "A-1"), comment("10:00:30", "B-1"), comment("10:01:00", "C-1")],
      [worklog("X-9", "10:05", 55)],
      "18:00",
      ["A-1 09:59-10:05 low", "B-1 occupied", "C-1 occupied"],
    ],
    [
      "status changes on four issues within 3 s",
      [start("11:00:00", "A-1"), start("11:00:01", "B-1"), start("11:00:02", "C-1"), start("11:00:03", "D-1")],
      [],
      "18:00",
      ["A-1 bulk", "B-1 bulk", "C-1 bulk", "D-1 bulk"],
    ],
    ["a day in the past viewed later", [comment("23:50")], [], "2024-03-07T09:00", ["A-1 23:35-00:00 low"]],
    [
      "a touch of another day",
      [{ ...comment("10:00"), timestamp: "2024-03-06T10:00:00+01:00" }],
      [],
      "2024-03-07T09:00",
      ["A-1 outside_day"],
    ],
    ["no touches", [], [], "18:00", []],
  ])("%s", (_name, touches, worklogs, now, want) => {
    const nowMs = now.includes("T") ? Date.parse(`${now}:00+01:00`) : ms(now);
    const got = buildSuggestions(touches, { dayStartMs: DAY_START(), dayEndMs: DAY_END(), nowMs, worklogs });
    expect(summary(got)).toEqual(want);
  });

  it("merges an issue's bulk touches into its own timed suggestion", () => {
    const touches = [
      start("11:00:00", "A-1"),
      start("11:00:01", "B-1"),
      start("11:00:02", "C-1"),
      start("11:00:03", "D-1"),
      comment("15:00", "A-1"),
    ];
    const got = buildSuggestions(touches, {
      dayStartMs: DAY_START(),
      dayEndMs: DAY_END(),
      nowMs: ms("18:00"),
      worklogs: [],
    });
    expect(summary(got)).toEqual(["B-1 bulk", "C-1 bulk", "D-1 bulk", "A-1 14:45-15:15 low"]);
    const own = got[3];
    expect(own.touches.map((t) => t.timestamp)).toEqual([at("11:00:00"), at("15:00")]);
  });

  it("gives stable uids and local stamps", () => {
    const ctx = { dayStartMs: DAY_START(), dayEndMs: DAY_END(), nowMs: ms("18:00"), worklogs: [] };
    const [first] = buildSuggestions([start("09:02"), done("10:17")], ctx);
    expect(first).toMatchObject({
      kind: "timed",
      uid: "A-1-2024-03-05T09:02:00+01:00",
      started_at: "2024-03-05T09:02:00+01:00",
      duration_seconds: 4500,
      durationSource: "inferred",
      alreadyExists: false,
    });
    expect(buildSuggestions([start("09:02"), done("10:17")], ctx)).toEqual([first]);
  });

  it("drops touches whose timestamp cannot be read", () => {
    const ctx = { dayStartMs: DAY_START(), dayEndMs: DAY_END(), nowMs: ms("18:00"), worklogs: [] };
    const bad = { ...comment("10:00"), timestamp: "soon" };
    expect(summary(buildSuggestions([bad, start("10:00", "B-1")], ctx))).toEqual(["B-1 10:00-10:30 low"]);
    // Jira's offsets without a colon are read.
    const jira = { ...start("10:00"), timestamp: "2024-03-05T10:00:00.000+0100" };
    expect(summary(buildSuggestions([jira], ctx))).toEqual(["A-1 10:00-10:30 low"]);
  });
});

describe("markExisting", () => {
  inTimeZone("Europe/Berlin");

  it.each<[string, WorklogLike, boolean]>([
    ["same issue 30 s later", { issue_key: "A-1", started_at: at("10:00:30"), duration_seconds: 600 }, true],
    ["same issue 60 s earlier", { issue_key: "A-1", started_at: at("09:59"), duration_seconds: 600 }, true],
    ["same issue 90 s later", { issue_key: "A-1", started_at: at("10:01:30"), duration_seconds: 600 }, false],
    ["another issue at the same time", { issue_key: "B-1", started_at: at("10:00"), duration_seconds: 600 }, false],
  ])("%s", (_name, w, want) => {
    const ctx = { dayStartMs: DAY_START(), dayEndMs: DAY_END(), nowMs: ms("18:00"), worklogs: [] };
    const marked = markExisting(buildSuggestions([start("10:00")], ctx), [w]);
    expect(marked[0].alreadyExists).toBe(want);
  });
});

describe("sizeCandidate", () => {
  inTimeZone("Europe/Berlin");

  const candidate = (last: TouchEvent, seen: string): UnsizedCandidate => ({
    kind: "unsized",
    uid: `A-1-${at(seen)}`,
    issue_key: "A-1",
    seen_at: at(seen),
    touches: [last],
    reason: "bulk",
    alreadyExists: false,
  });
  const iv = (from: string, to: string) => ({ start: ms(from), end: ms(to) });
  const field: TouchEvent = { ...comment("15:00"), kind: "field" };

  it.each<[string, TouchEvent, number, { start: number; end: number }[], object]>([
    ["a comment is placed before it", comment("15:00"), 15, [], { ok: true, startedAt: at("14:45") }],
    ["a start is placed after it", start("15:00"), 15, [], { ok: true, startedAt: at("15:00") }],
    ["a done is placed before it", done("15:00"), 15, [], { ok: true, startedAt: at("14:45") }],
    ["a field change is centred", field, 15, [], { ok: true, startedAt: at("14:52:30") }],
    [
      "a busy natural window moves to the nearest free stretch",
      comment("15:00"),
      30,
      [iv("00:00", "14:50"), iv("15:00", "16:00")],
      { ok: true, startedAt: at("16:00") },
    ],
    [
      "30 minutes when only 20 are free",
      comment("15:00"),
      30,
      [iv("00:00", "10:00"), iv("10:20", "23:59")],
      { ok: false, availableSec: 1200, offer: { startedAt: at("10:00"), durationSeconds: 1200 } },
    ],
    [
      "less than a minute free",
      comment("15:00"),
      30,
      [iv("00:00", "10:00"), iv("10:00:40", "23:59")],
      { ok: false, availableSec: 40, offer: null },
    ],
  ])("%s", (_name, last, minutes, occupied, want) => {
    const got = sizeCandidate(candidate(last, "15:00"), minutes * 60, DAY_START(), DAY_END(), ms("23:59"), occupied);
    expect(got).toMatchObject(want);
    if (got.ok) expect(got.durationSeconds).toBe(minutes * 60);
  });

  it("a fully logged day has no free time", () => {
    const got = sizeCandidate(candidate(comment("15:00"), "15:00"), 900, DAY_START(), DAY_END(), ms("18:00"), [
      { start: DAY_START(), end: DAY_END() },
    ]);
    expect(got).toEqual({ ok: false, availableSec: 0, offer: null });
  });
});

describe("overlaps and free time", () => {
  inTimeZone("Europe/Berlin");
  const logged = [
    worklog("A-1", "10:00", 25),
    worklog("B-1", "12:00", 0),
    { ...worklog("C-1", "13:00", 30), started_at: "bad" },
  ];

  it.each<[string, string, string, string[]]>([
    ["overlapping the first 25 minutes", "10:00", "11:00", ["A-1"]],
    ["touching the end only", "10:25", "11:00", []],
    ["a zero-length worklog never overlaps", "11:30", "12:30", []],
  ])("overlapping: %s", (_name, from, to, keys) => {
    expect(overlapping(ms(from), ms(to), logged).map((w) => w.issue_key)).toEqual(keys);
  });

  it.each<[string, string, [string, string] | null]>([
    ["the free 35 minutes of an hour", "10:00", ["10:25", "11:00"]],
    ["free parts under 10 minutes", "09:52", null],
  ])("trimSlot: %s", (_name, from, want) => {
    const end = from === "10:00" ? ms("11:00") : ms("10:34");
    const got = trimSlot(ms(from), end, logged);
    expect(got).toEqual(want ? { start: ms(want[0]), end: ms(want[1]) } : null);
  });

  it("freeIntervals cuts every worklog out of the span", () => {
    expect(freeIntervals(ms("09:00"), ms("11:00"), [worklog("A-1", "09:30", 15), worklog("B-1", "10:30", 60)])).toEqual(
      [
        { start: ms("09:00"), end: ms("09:30") },
        { start: ms("09:45"), end: ms("10:30") },
      ],
    );
  });
});

describe("helpers", () => {
  describe("in Berlin", () => {
    inTimeZone("Europe/Berlin");
    it.each([
      [Date.parse("2024-03-05T08:02:00Z"), "2024-03-05T09:02:00+01:00", "09:02"],
      [Date.parse("2024-07-01T21:59:59.900Z"), "2024-07-01T23:59:59+02:00", "23:59"],
    ])("formatLocalIso / formatClock of %s", (t, iso, clock) => {
      expect(formatLocalIso(t)).toBe(iso);
      expect(formatClock(t)).toBe(clock);
      expect(formatClock(iso)).toBe(clock);
    });
    it("addMinutes moves a stamp across the change to summer time", () => {
      expect(addMinutes("2024-03-31T01:30:00+01:00", 60)).toBe("2024-03-31T03:30:00+02:00");
      expect(addMinutes("2024-03-05T10:00:00+01:00", -15)).toBe("2024-03-05T09:45:00+01:00");
    });
  });
  describe("at offset zero", () => {
    inTimeZone("Europe/London");
    it("writes +00:00", () =>
      expect(formatLocalIso(Date.parse("2024-01-10T12:00:00Z"))).toBe("2024-01-10T12:00:00+00:00"));
  });

  it.each<[string, number | null]>([
    ["1h 30m", 5400],
    ["1h30m", 5400],
    ["90m", 5400],
    ["1.5", 5400],
    ["", 0],
    ["0", 0],
    ["-1h", null],
    ["abc", null],
  ])("parseDuration(%j) = %s", (text, want) => expect(parseDuration(text)).toBe(want));

  it.each([
    [5400, "1h 30m"],
    [3600, "1h"],
    [1500, "25m"],
    [0, ""],
    [-5, ""],
  ])("formatDuration(%i) = %j", (s, want) => expect(formatDuration(s)).toBe(want));

  it.each([
    [7, 5, 5],
    [8, 5, 10],
    [2.4, undefined, 2],
  ])("roundTo(%s, %s) = %s", (v, step, want) => expect(roundTo(v, step)).toBe(want));

  it.each<[string, string, number, string, number, object]>([
    ["move", "A", 600, "B", 600, { startedAt: "B" }],
    ["move", "A", 600, "A", 900, {}],
    ["resize-end", "A", 600, "B", 900, { durationSeconds: 900 }],
    ["resize-start", "A", 600, "A", 600, {}],
  ])("dragPatch(%s) %s/%i → %s/%i", (mode, a, d, b, e, want) => expect(dragPatch(mode, a, d, b, e)).toEqual(want));

  it.each<[boolean, string, boolean, boolean]>([
    [true, "move", false, true],
    [false, "move", false, false],
    [true, "resize-end", false, false],
    [true, "move", true, false],
  ])("isCopyDrag(%s, %s, preview %s) = %s", (copy, mode, preview, want) =>
    expect(isCopyDrag(copy, mode, preview)).toBe(want),
  );

  it("copyUid", () => expect(copyUid("wl-7")).toBe("copy-wl-7"));
});

describe("RangeSyncQueue", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function setup(
    importRange = vi.fn(async (s: string, e: string) => `${s}..${e}`),
    canRun = vi.fn<() => boolean | Promise<boolean>>(() => true),
  ) {
    const events: string[] = [];
    const queue = new RangeSyncQueue<string>({
      debounceMs: 100,
      canRun,
      importRange,
      onResult: (r, t) => events.push(`result ${r}${t.manual ? " manual" : ""}`),
      onError: (e, t) => events.push(`error ${String(e)} ${t.start}`),
      onBusyChange: (b) => events.push(`busy ${b}`),
    });
    return { queue, events, importRange, canRun };
  }

  it("debounces: only the last request within the wait runs", async () => {
    vi.useFakeTimers();
    const { queue, events, importRange } = setup();
    queue.request("a", "b");
    queue.request("c", "d", { manual: true });
    await vi.advanceTimersByTimeAsync(99);
    expect(importRange).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(importRange).toHaveBeenCalledTimes(1);
    expect(events).toEqual(["busy true", "result c..d manual", "busy false"]);
  });

  it("runs an immediate request at once", async () => {
    const { queue, events } = setup();
    queue.request("a", "b", { immediate: true });
    await vi.waitFor(() => expect(events).toEqual(["busy true", "result a..b", "busy false"]));
  });

  it("a newer request overtakes a running one: only the newer is reported", async () => {
    let release: (v: string) => void = () => {};
    const importRange = vi
      .fn<(s: string, e: string) => Promise<string>>()
      .mockImplementationOnce(() => new Promise((r) => (release = r)))
      .mockImplementation(async (s, e) => `${s}..${e}`);
    const { queue, events } = setup(importRange);
    queue.request("a", "b", { immediate: true });
    await vi.waitFor(() => expect(importRange).toHaveBeenCalledTimes(1));
    queue.request("c", "d", { immediate: true });
    release("stale");
    await vi.waitFor(() => expect(events).toEqual(["busy true", "result c..d", "busy false"]));
    expect(importRange).toHaveBeenCalledTimes(2);
  });

  it("a refused or throwing canRun skips the run; errors reach onError", async () => {
    const canRun = vi
      .fn()
      .mockReturnValueOnce(false)
      .mockImplementationOnce(() => {
        throw new Error("no");
      });
    const { queue, events, importRange } = setup(
      vi.fn(async () => {
        throw "offline";
      }),
      canRun.mockReturnValue(true),
    );
    queue.request("a", "b", { immediate: true });
    await vi.waitFor(() => expect(canRun).toHaveBeenCalledTimes(1));
    queue.request("a", "b", { immediate: true });
    await vi.waitFor(() => expect(canRun).toHaveBeenCalledTimes(2));
    expect(importRange).not.toHaveBeenCalled();
    queue.request("e", "f", { immediate: true });
    await vi.waitFor(() => expect(events).toEqual(["busy true", "error offline e", "busy false"]));
  });

  it("a target that arrives while canRun decides replaces it", async () => {
    let allow: (v: boolean) => void = () => {};
    const canRun = vi
      .fn<() => boolean | Promise<boolean>>()
      .mockImplementationOnce(() => new Promise((r) => (allow = r)))
      .mockReturnValue(true);
    const { queue, events, importRange } = setup(undefined, canRun);
    queue.request("a", "b", { immediate: true });
    await vi.waitFor(() => expect(canRun).toHaveBeenCalledTimes(1));
    queue.request("c", "d", { immediate: true });
    allow(true);
    await vi.waitFor(() => expect(events).toEqual(["busy true", "result c..d", "busy false"]));
    expect(importRange).toHaveBeenCalledTimes(1);
  });

  it("dispose drops the pending target and the timer", async () => {
    vi.useFakeTimers();
    const { queue, importRange } = setup();
    queue.request("a", "b");
    queue.dispose();
    queue.request("c", "d", { immediate: true });
    await vi.advanceTimersByTimeAsync(500);
    expect(importRange).not.toHaveBeenCalled();
  });

  it("a failing callback is logged and goes no further", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const queue = new RangeSyncQueue<string>({
      debounceMs: 0,
      canRun: () => true,
      importRange: async () => "x",
      onResult: () => {
        throw new Error("boom");
      },
      onError: () => {},
      onBusyChange: () => {},
    });
    queue.request("a", "b", { immediate: true });
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("RangeSyncQueue callback failed:", expect.any(Error)));
  });
});
