import { describe, expect, it } from "vitest";
import type { CalendarEventView } from "../../lib/commands/calendarEvents";
import { batchButton, batchToast, runBatch, type BatchItem } from "./batch";

const item = (id: number): BatchItem => ({
  event: { id } as CalendarEventView,
  target: { issue_key: `P-${id}`, source: "key", remember: false },
  status: "pending",
  error: "",
});

describe("batch logging", () => {
  it("three where the second fails: one call each in order, then a retry logs only the failed one", async () => {
    const items = [item(1), item(2), item(3)];
    const calls: number[] = [];
    let inFlight = 0;
    let fail = true;
    const log = async (i: BatchItem) => {
      inFlight++;
      expect(inFlight).toBe(1);
      calls.push(i.event.id);
      await Promise.resolve();
      inFlight--;
      if (i.event.id === 2 && fail) throw "Calendar event already has a decision";
    };
    const first = await runBatch(items, log, () => {});
    expect(calls).toEqual([1, 2, 3]);
    expect(batchToast(first)).toBe("Logged 2 of 3 meetings. 1 failed.");
    expect(items.map((i) => i.status)).toEqual(["done", "error", "done"]);
    expect(items[1].error).toBe("Calendar event already has a decision");
    expect(batchButton(items, false, true)).toBe("Retry 1");
    fail = false;
    const retry = await runBatch(items, log, () => {});
    expect(calls).toEqual([1, 2, 3, 2]);
    expect(batchToast(retry)).toBe("Logged 1 meeting.");
  });
  it("labels", () => {
    expect(batchButton([item(1), item(2)], false, false)).toBe("Log 2");
    expect(batchButton([item(1)], true, false)).toBe("Logging…");
    expect(batchToast({ success: 3, failed: 0, total: 3 })).toBe("Logged 3 meetings.");
  });
});
