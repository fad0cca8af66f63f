// The main window's stale auto-push ticker, which every 30 minutes sends Jira
// the worklogs left unsynced for longer than the chosen age. (Its other
// background ticker, the working-hours notices, is workingHours.ts.)
import { jiraPushPendingStale, type PushSummary } from "../../lib/commands/jira";
import { sendNotification } from "../../lib/commands/desktop";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";
import type { WorklogsStoreImpl } from "./worklogsStore.svelte";

export const TICK_MS = 1_800_000;

export function autoPushText(summary: Pick<PushSummary, "success" | "failed">): string {
  if (summary.failed === 0) return `Auto-pushed ${summary.success} worklog${summary.success === 1 ? "" : "s"}`;
  return `${summary.success} pushed, ${summary.failed} failed`;
}

export interface AutoPushStaleDeps {
  settings: Pick<
    SettingsStoreImpl,
    "isConnected" | "autoPushStaleEnabled" | "autoPushStaleHours" | "autoPushStaleNotify"
  >;
  // Reloaded when a tick pushed something.
  worklogs: Pick<WorklogsStoreImpl, "refresh">;
}

export class AutoPushStaleTickerImpl {
  private readonly settings: AutoPushStaleDeps["settings"];
  private readonly worklogs: AutoPushStaleDeps["worklogs"];

  constructor(deps: AutoPushStaleDeps) {
    this.settings = deps.settings;
    this.worklogs = deps.worklogs;
  }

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
      if (!this.settings.isConnected || !this.settings.autoPushStaleEnabled) return;
      const summary = await jiraPushPendingStale({ olderThanHours: this.settings.autoPushStaleHours });
      if (summary.total === 0) return;
      await this.worklogs.refresh();
      if (!this.settings.autoPushStaleNotify) return;
      await sendNotification({ title: "Auto-push", body: autoPushText(summary) }).catch(() => {});
    } catch {
      // The next tick tries again.
    } finally {
      this.isTicking = false;
    }
  }
}
