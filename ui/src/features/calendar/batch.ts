// Logging the matched meetings of the calendar window one after another.
import type { CalendarEventView } from "../../lib/commands/calendarEvents";
import type { AutoLogTarget } from "./matcher";
import { errorText } from "../../lib/errors";

export type BatchStatus = "pending" | "logging" | "done" | "error";

export interface BatchItem {
  event: CalendarEventView;
  target: AutoLogTarget;
  status: BatchStatus;
  error: string;
}

// Runs every item not yet done, strictly one at a time; `onChange` sees each step.
export async function runBatch(
  items: BatchItem[],
  log: (item: BatchItem) => Promise<unknown>,
  onChange: () => void,
): Promise<{ success: number; failed: number; total: number }> {
  let success = 0;
  let failed = 0;
  const todo = items.filter((i) => i.status !== "done");
  for (const item of todo) {
    item.status = "logging";
    item.error = "";
    onChange();
    try {
      await log(item);
      item.status = "done";
      success++;
    } catch (e) {
      item.status = "error";
      item.error = errorText(e);
      failed++;
    }
    onChange();
  }
  return { success, failed, total: todo.length };
}

export function batchToast(r: { success: number; failed: number; total: number }): string {
  if (r.failed === 0) return `Logged ${r.success} ${r.success === 1 ? "meeting" : "meetings"}.`;
  return `Logged ${r.success} of ${r.total} meetings. ${r.failed} failed.`;
}

export function batchButton(items: readonly BatchItem[], running: boolean, finished: boolean): string {
  const left = items.filter((i) => i.status !== "done").length;
  if (running) return "Logging…";
  return finished ? `Retry ${left}` : `Log ${left}`;
}
