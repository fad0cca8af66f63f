// The main window's background tickers: working-hours notices
// (workingHours.ts) and the stale auto-push, which every 30 minutes sends Jira
// the worklogs left unsynced for longer than the chosen age.
import { jiraPushPendingStale, type PushSummary } from "../../lib/commands/jira";
import { sendNotification } from "../../lib/commands/desktop";
import { SettingsStore } from "../settings/settingsStore.svelte";
import { TimerStore } from "../timer/timerStore.svelte";
import { WorkingHoursNotifierImpl } from "./workingHours";
import { WorklogsStore } from "./worklogsStore.svelte";

export const WorkingHoursNotifier = new WorkingHoursNotifierImpl(() => TimerStore.isRunning);

export const TICK_MS = 1_800_000;

export function autoPushText(summary: Pick<PushSummary, "success" | "failed">): string {
  if (summary.failed === 0) return `Auto-pushed ${summary.success} worklog${summary.success === 1 ? "" : "s"}`;
  return `${summary.success} pushed, ${summary.failed} failed`;
}

export class AutoPushStaleTickerImpl {
  intervalId: ReturnType<typeof setInterval> | null = null;
  isTicking = false;

  init(): void {
    this.stop();
    void this.tick();
    this.intervalId = setInterval(() => void this.tick(), TICK_MS);
  }

  stop(): void {
    if (this.intervalId !== null) clearInterval(this.intervalId);
    this.intervalId = null;
  }

  // A tick that comes due while one runs is dropped, not queued.
  async tick(): Promise<void> {
    if (this.isTicking) return;
    this.isTicking = true;
    try {
      if (!SettingsStore.isConnected || !SettingsStore.autoPushStaleEnabled) return;
      const summary = await jiraPushPendingStale({ olderThanHours: SettingsStore.autoPushStaleHours });
      if (summary.total === 0) return;
      await WorklogsStore.refresh();
      if (!SettingsStore.autoPushStaleNotify) return;
      await sendNotification({ title: "Auto-push", body: autoPushText(summary) }).catch(() => {});
    } catch {
      // The next tick tries again.
    } finally {
      this.isTicking = false;
    }
  }
}

export const AutoPushStaleTicker = new AutoPushStaleTickerImpl();
