// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import type { RecentTouchesPartial, RecentTouchesResponse, TouchEvent } from "../../lib/commands/recentWork";
import type { Worklog } from "../../lib/commands/worklogs";
import { worklog as fixture } from "../../test/worklog";
import type { TimedSuggestion, UnsizedCandidate } from "./engine";
import { RecentWorkPanel, panelIO, partialText, type PanelDeps, type PanelIO } from "./panel.svelte";

// 2024-03-05 in Berlin (+01:00), looked at at 18:00.
const at = (hm: string) => `2024-03-05T${hm.length === 5 ? `${hm}:00` : hm}+01:00`;
const NOW = Date.parse(at("18:00"));
const NO_PARTIAL: RecentTouchesPartial = {
  searchCapped: false,
  incompleteIssueKeys: [],
  repairCapped: false,
  statusCategoriesUnavailable: false,
  droppedTimestamps: 0,
};

const comment = (hm: string, key: string): TouchEvent => ({
  timestamp: at(hm),
  issue_key: key,
  kind: "comment",
  label: null,
  transition: null,
});
const field = (hm: string, key: string): TouchEvent => ({ ...comment(hm, key), kind: "field", label: "Labels → x" });

let nextId = 100;
const worklog = (key: string, from: string, minutes: number, id = nextId++): Worklog =>
  fixture(id, at(from), minutes * 60, "pending", { issue_key: key });

interface Harness {
  panel: RecentWorkPanel;
  io: PanelIO;
  created: [string, string, number][];
  removed: number[];
  onCreated: ReturnType<typeof vi.fn>;
  deps: PanelDeps;
}

// A panel on the day view of 2024-03-05 whose touches are loaded already.
async function harness(
  touches: TouchEvent[],
  worklogs: Worklog[] = [],
  overrides: Partial<PanelDeps> = {},
): Promise<Harness> {
  const created: [string, string, number][] = [];
  const removed: number[] = [];
  const onCreated = vi.fn();
  let id = 1;
  const deps: PanelDeps = {
    fetchTouches: async () => ({ touches, issues: [], partial: NO_PARTIAL }),
    createWorklog: async (key, start, seconds) => {
      created.push([key, start, seconds]);
      return { id: id++ };
    },
    removeWorklog: async (wid) => {
      removed.push(wid);
    },
    getSetting: async () => null,
    setSetting: async () => {},
    now: () => NOW,
    dailyTargetHours: () => 8,
    onCreated,
    ...overrides,
  };
  const io = panelIO({ open: true, day: "2024-03-05", worklogs });
  const panel = new RecentWorkPanel(io, deps);
  await panel.load();
  return { panel, io, created, removed, onCreated, deps };
}

const timed = (p: RecentWorkPanel, key: string) =>
  p.all.find((s) => s.issue_key === key && s.kind === "timed") as TimedSuggestion;

afterEach(() => {
  vi.useRealTimers();
});

describe("recent work panel", () => {
  inTimeZone("Europe/Berlin");

  describe("adding one suggestion", () => {
    it.each([
      {
        name: "a free span is created as it is, with the added toast",
        worklogs: [] as Worklog[],
        created: [["ABC-1", at("09:45"), 1800]],
        toast: "ABC-1 · 30m added",
        choice: false,
      },
      {
        name: "a span over a worklog opens the overlap choice and creates nothing",
        worklogs: [worklog("OPS-1", "09:30", 20)],
        created: [],
        toast: null,
        choice: true,
      },
    ])("$name", async ({ worklogs, created, toast, choice }) => {
      const h = await harness([comment("10:00", "ABC-1")]);
      h.io.worklogs = worklogs;
      const s = h.panel.all.find((x) => x.kind === "timed") as TimedSuggestion;
      // Placed before the worklog arrived, so the span is the engine's first choice.
      h.panel.applyGhostEdit({ uid: s.uid, startedAt: at("09:45"), durationSeconds: 1800 });
      await h.panel.add(s);
      expect(h.created).toEqual(created);
      expect(h.panel.toast?.message ?? null).toBe(toast);
      expect(!!h.panel.overlapOpen[s.uid]).toBe(choice);
      expect(h.onCreated).toHaveBeenCalledTimes(created.length);
      expect(h.panel.isOpen(s)).toBe(created.length === 0);
    });

    it("a failed create shows the error and leaves the suggestion open", async () => {
      const h = await harness([comment("10:00", "ABC-1")], [], {
        createWorklog: async () => {
          throw new Error("Issue not found");
        },
      });
      const s = timed(h.panel, "ABC-1");
      await h.panel.add(s);
      expect(h.panel.toast).toEqual({ message: "Issue not found", kind: "error" });
      expect(h.panel.isOpen(s)).toBe(true);
      expect(h.panel.addingUid).toBeNull();
      expect(h.onCreated).not.toHaveBeenCalled();
    });
  });

  describe("the overlap choice", () => {
    // A 60-minute suggestion from 09:45 whose first 25 minutes are logged.
    async function overlapped(logged: number) {
      const h = await harness([comment("10:00", "ABC-1")]);
      const uid = timed(h.panel, "ABC-1").uid;
      h.panel.applyGhostEdit({ uid, startedAt: at("09:45"), durationSeconds: 3600 });
      h.io.worklogs = [worklog("OPS-1", "09:45", logged)];
      const s = h.panel.all.find((x) => x.uid === uid) as TimedSuggestion;
      await h.panel.add(s);
      expect(h.panel.overlapOpen[uid]).toBe(true);
      return { h, s };
    }

    it.each([
      { choice: "trim" as const, created: [["ABC-1", at("10:10"), 2100]], toast: "ABC-1 trimmed to 35m" },
      { choice: "force" as const, created: [["ABC-1", at("09:45"), 3600]], toast: "ABC-1 added with overlap" },
      { choice: "skip" as const, created: [], toast: null },
    ])("$choice", async ({ choice, created, toast }) => {
      const { h, s } = await overlapped(25);
      await h.panel.resolveOverlap(s, choice);
      expect(h.created).toEqual(created);
      expect(h.panel.toast?.message ?? null).toBe(toast);
      expect(h.panel.overlapOpen[s.uid]).toBeUndefined();
      expect(h.panel.handled[s.uid]?.state).toBe(choice === "skip" ? "skipped" : "added");
    });

    it("offers no trim when the free part is under 10 minutes", async () => {
      const { h, s } = await overlapped(55);
      expect(h.panel.trimSlotOf(s)).toBeNull();
      await h.panel.resolveOverlap(s, "trim");
      expect(h.created).toEqual([]);
    });
  });

  describe("add all", () => {
    const three = [comment("10:00", "ABC-1"), comment("12:00", "ABC-2"), comment("15:00", "ABC-3")];

    it("creates the free ones and opens the choice of the one that overlaps", async () => {
      const h = await harness(three, [worklog("OPS-1", "14:00", 30)]);
      const third = timed(h.panel, "ABC-3");
      h.panel.applyGhostEdit({ uid: third.uid, startedAt: at("14:15") });
      await h.panel.addAll();
      expect(h.created.map(([k]) => k)).toEqual(["ABC-1", "ABC-2"]);
      expect(h.panel.toast?.message).toBe("2 added · 1 needs a decision on overlap");
      expect(h.panel.overlapOpen[third.uid]).toBe(true);
      expect(h.onCreated).toHaveBeenCalledTimes(1);
      expect(h.panel.addingAll).toBe(false);
    });

    it.each([
      { n: 1, touches: [comment("10:00", "ABC-1")], toast: "1 entry added to calendar" },
      { n: 3, touches: three, toast: "3 entries added to calendar" },
    ])("says how many were added ($n)", async ({ n, touches, toast }) => {
      const h = await harness(touches);
      await h.panel.addAll();
      expect(h.created).toHaveLength(n);
      expect(h.panel.toast?.message).toBe(toast);
    });

    it("checks each against those it created before it", async () => {
      const h = await harness([comment("10:00", "ABC-1"), comment("12:00", "ABC-2")]);
      const second = timed(h.panel, "ABC-2");
      h.panel.applyGhostEdit({ uid: second.uid, startedAt: at("10:00") });
      await h.panel.addAll();
      expect(h.created.map(([k]) => k)).toEqual(["ABC-1"]);
      expect(h.panel.toast?.message).toBe("1 added · 1 needs a decision on overlap");
    });

    it("goes on after a failure and only counts what was created", async () => {
      let calls = 0;
      const h = await harness(three, [], {
        createWorklog: async () => {
          if (++calls === 2) throw new Error("database is locked");
          return { id: calls };
        },
      });
      await h.panel.addAll();
      expect(calls).toBe(3);
      expect(h.panel.toast?.message).toBe("2 entries added to calendar");
      expect(h.panel.isOpen(timed(h.panel, "ABC-2"))).toBe(true);
    });

    it("does nothing without open timed suggestions", async () => {
      const h = await harness([]);
      await h.panel.addAll();
      expect(h.panel.toast).toBeNull();
      expect(h.onCreated).not.toHaveBeenCalled();
    });
  });

  describe("undo and reappear", () => {
    it.each([
      { name: "undo removes the worklog and offers the suggestion again", fails: false },
      { name: "a failed undo keeps the suggestion added", fails: true },
    ])("$name", async ({ fails }) => {
      const h = await harness([comment("10:00", "ABC-1")], [], {
        removeWorklog: async () => {
          if (fails) throw new Error("Worklog not found");
        },
      });
      const s = timed(h.panel, "ABC-1");
      await h.panel.add(s);
      await h.panel.undo(s);
      expect(h.panel.isOpen(s)).toBe(!fails);
      expect(h.panel.toast).toEqual(
        fails
          ? { message: "Worklog not found", kind: "error" }
          : { message: "ABC-1 removed from calendar", kind: "success" },
      );
      expect(h.onCreated).toHaveBeenCalledTimes(fails ? 1 : 2);
    });

    it("a suggestion whose worklog was deleted elsewhere is offered again", async () => {
      const h = await harness([comment("10:00", "ABC-1")]);
      const s = timed(h.panel, "ABC-1");
      await h.panel.add(s);
      const [[key, start, seconds]] = h.created;
      h.io.worklogs = [{ ...worklog(key, "09:45", seconds / 60, 1), started_at: start }];
      h.panel.reconcileDeleted();
      expect(h.panel.isDone(s)).toBe(true);
      h.io.worklogs = [];
      h.panel.reconcileDeleted();
      expect(h.panel.isOpen(s)).toBe(true);
    });

    it("keeps an addition whose start lies outside the day shown", async () => {
      const h = await harness([comment("10:00", "ABC-1")]);
      const s = timed(h.panel, "ABC-1");
      await h.panel.add(s);
      h.io.day = "2024-03-04";
      h.panel.reconcileDeleted();
      h.io.day = "2024-03-05";
      expect(h.panel.handled[s.uid]?.state).toBe("added");
    });
  });

  describe("view changes", () => {
    it("a new day keeps skipped suggestions skipped but forgets lengths and pins", async () => {
      const h = await harness([comment("10:00", "ABC-1"), comment("12:00", "ABC-2")]);
      const [a, b] = [timed(h.panel, "ABC-1"), timed(h.panel, "ABC-2")];
      h.panel.skip(a.uid);
      h.panel.setLength(b.uid, 3600);
      h.panel.togglePin(b.uid);
      h.panel.resetView();
      expect(h.panel.isSkipped(a)).toBe(true);
      expect(h.panel.effectiveSeconds(b)).toBe(b.duration_seconds);
      expect(h.panel.pinned).toEqual({});
    });

    it.each([
      { stored: "range", mode: "range" },
      { stored: "day", mode: "day" },
      { stored: "week", mode: "day" },
    ])("the stored view $stored opens the $mode view", async ({ stored, mode }) => {
      const h = await harness([], [], { getSetting: async (k) => (k === "recent_work_view_mode" ? stored : null) });
      await h.panel.readSettings();
      expect(h.io.viewMode).toBe(mode);
    });

    it("ignores a load that answers after a newer one", async () => {
      const answers: ((r: RecentTouchesResponse) => void)[] = [];
      const h = await harness([]);
      const panel = new RecentWorkPanel(h.io, {
        ...h.deps,
        fetchTouches: () => new Promise((resolve) => answers.push(resolve)),
      });
      const first = panel.load();
      h.io.day = "2024-03-06";
      const second = panel.load();
      answers[1]({ touches: [comment("12:00", "NEW-1")], issues: [], partial: NO_PARTIAL });
      await second;
      answers[0]({ touches: [comment("10:00", "OLD-1")], issues: [], partial: NO_PARTIAL });
      await first;
      h.panel = panel;
      expect(h.panel.touches.map((t) => t.issue_key)).toEqual(["NEW-1"]);
      expect(h.panel.loading).toBe(false);
    });

    it("the week view groups the touches by date", async () => {
      const h = await harness([
        comment("10:00", "ABC-1"),
        { ...comment("10:00", "ABC-2"), timestamp: "2024-03-04T10:00:00+01:00" },
      ]);
      h.io.viewMode = "range";
      h.io.rangeStart = "2024-03-04";
      h.io.rangeEnd = "2024-03-10";
      expect(h.panel.groups.map((g) => [g.date, g.suggestions.map((s) => s.issue_key)])).toEqual([
        ["2024-03-04", ["ABC-2"]],
        ["2024-03-05", ["ABC-1"]],
      ]);
      expect(h.panel.capacity.target).toBe(5 * 8 * 3600);
    });
  });

  describe("candidates", () => {
    // Status changes on n issues within seconds: bulk activity, each issue a candidate.
    const burst = (n: number) => Array.from({ length: n }, (_, i) => field(`11:00:0${i}`, `BLK-${i + 1}`));

    it.each([
      { n: 6, listed: 0, collapsed: 6 },
      { n: 5, listed: 5, collapsed: 0 },
    ])("$n bulk candidates: $listed listed, $collapsed behind the bulk row", async ({ n, listed, collapsed }) => {
      const h = await harness(burst(n));
      const list = h.panel.listOf(h.panel.groups[0]);
      expect(list.candidates).toHaveLength(listed);
      expect(list.bulk).toHaveLength(collapsed);
    });

    it("dismissing the bulk row skips them all", async () => {
      const h = await harness(burst(6));
      h.panel.dismissBulk(h.panel.listOf(h.panel.groups[0]).bulk);
      expect(h.panel.openUnsized).toHaveLength(0);
      expect(h.panel.listOf(h.panel.groups[0]).skipped).toHaveLength(6);
    });

    it.each([
      { free: 20, wanted: 30, notice: "Longest free stretch this day is 20m.", offer: 1200 },
      { free: 0, wanted: 30, notice: "This day is fully logged — no free time left for another worklog.", offer: null },
    ])("sizing $wanted minutes with $free free: $notice", async ({ free, wanted, notice, offer }) => {
      const h = await harness(burst(3));
      // Everything of the day up to now is logged except `free` minutes at 11:00.
      h.io.worklogs = [
        worklog("OPS-1", "00:00", 11 * 60),
        worklog("OPS-2", `${11 + Math.floor(free / 60)}:${String(free % 60).padStart(2, "0")}`, 7 * 60 - free),
      ];
      const c = h.panel.openUnsized[0] as UnsizedCandidate;
      h.panel.sizeBy(c, wanted * 60);
      expect(h.panel.notices[c.uid]).toEqual({ message: notice, offerSeconds: offer });
      if (offer) {
        h.panel.acceptOffer(c.uid);
        const sized = h.panel.all.find((s) => s.uid === c.uid) as TimedSuggestion;
        expect([sized.kind, sized.duration_seconds, sized.durationSource]).toEqual(["timed", offer, "user"]);
        expect(h.panel.notices[c.uid]).toBeUndefined();
      }
    });
  });

  it("explains a partial answer", () => {
    expect(partialText({ ...NO_PARTIAL, searchCapped: true, droppedTimestamps: 1 })).toBe(
      "Incomplete: Jira returned more issues than this panel fetches; 1 event with an unreadable timestamp. Try a shorter range.",
    );
    expect(partialText(NO_PARTIAL)).toBeNull();
  });

  it("previews pinned suggestions, or all of them with the switch, only while open", async () => {
    const h = await harness([comment("10:00", "ABC-1"), comment("12:00", "ABC-2")]);
    expect(h.panel.previewBlocks).toEqual([]);
    h.panel.togglePin(timed(h.panel, "ABC-2").uid);
    expect(h.panel.previewBlocks.map((b) => b.issue_key)).toEqual(["ABC-2"]);
    h.panel.togglePreviewAll();
    expect(h.panel.previewBlocks.map((b) => b.issue_key)).toEqual(["ABC-1", "ABC-2"]);
    h.io.open = false;
    expect(h.panel.previewBlocks).toEqual([]);
  });
});
