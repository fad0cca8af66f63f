// Once a minute in the main window: a notice when nothing is tracking during
// working hours, when the day's logged time reaches the target, and when the
// working day ends below it. The two target notices come at most once a day,
// also across restarts: their last days are kept in the settings table.
import { getDayTotalSeconds, sendNotification } from "../../lib/commands";
import { toIsoDate } from "../../lib/dates";
import { formatDuration } from "../../lib/format";
import { settingsGet } from "../../lib/commands/settings";
import { SETTINGS } from "../../lib/settings/table";
import type { AccountStoreImpl } from "../account/accountStore.svelte";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";

export const TICK_MS = 60_000;

// Minutes since midnight for "HH:MM" (two-digit hour 00-23, minutes 00-59).
export function parseHm(text: string): number | null {
  const m = /^([01]\d|2[0-3]):([0-5]\d)$/.exec(text);
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}

export interface WorkingHoursDeps {
  settings: SettingsStoreImpl;
  // Only the primary window notifies.
  account: Pick<AccountStoreImpl, "isPrimaryWindow">;
  // Whether a timer runs and is not paused.
  isRunning: () => boolean;
}

export class WorkingHoursNotifierImpl {
  tickId: ReturnType<typeof setInterval> | null = null;
  isTicking = false;
  lastNoTrackingNotifyAt = 0;
  lastTrackedSeenAt = 0;
  targetNotifiedDate: string | null = null;
  missedNotifiedDate: string | null = null;
  loaded = false;

  private readonly settings: SettingsStoreImpl;
  private readonly account: WorkingHoursDeps["account"];
  private readonly isRunning: () => boolean;

  constructor(deps: WorkingHoursDeps) {
    this.settings = deps.settings;
    this.account = deps.account;
    this.isRunning = deps.isRunning;
  }

  init(): void {
    if (!this.account.isPrimaryWindow || this.tickId !== null) return;
    this.tickId = setInterval(() => void this.tick(Date.now()), TICK_MS);
  }

  stop(): void {
    if (this.tickId !== null) clearInterval(this.tickId);
    this.tickId = null;
  }

  async tick(now: number): Promise<void> {
    if (this.isTicking) return;
    this.isTicking = true;
    try {
      await this.check(now);
    } catch {
      // The next tick tries again.
    } finally {
      this.isTicking = false;
    }
  }

  private async check(now: number): Promise<void> {
    const s = this.settings;
    if (!s.workingHoursEnabled || !s.isConnected) return;
    if (!this.loaded) {
      // Read once per page, fresh from the table: another page of an
      // earlier run may have written them.
      this.targetNotifiedDate = await settingsGet({ key: SETTINGS.workingHoursTargetNotifiedDate.key }).catch(
        () => null,
      );
      this.missedNotifiedDate = await settingsGet({ key: SETTINGS.workingHoursMissedNotifiedDate.key }).catch(
        () => null,
      );
      this.loaded = true;
    }
    const date = new Date(now);
    const today = toIsoDate(date);
    const weekday = date.getDay() === 0 ? 7 : date.getDay();
    if (!s.workingHoursDays.includes(weekday)) return;
    const start = parseHm(s.workingHoursStart);
    const end = parseHm(s.workingHoursEnd);
    if (start === null || end === null || start >= end) return;
    const minute = date.getHours() * 60 + date.getMinutes();
    const running = this.isRunning();
    if (running) this.lastTrackedSeenAt = now;
    const targetSeconds = s.dailyTargetHours * 3600;

    let total: number | null | undefined;
    const dayTotal = async (): Promise<number | null> => {
      if (total === undefined) total = await getDayTotalSeconds({ date: today }).catch(() => null);
      return total;
    };

    if (s.workingHoursNotifyNoTracking && !running && start <= minute && minute < end) {
      const interval = s.workingHoursNoTrackingIntervalMinutes * 60_000;
      const first = this.lastNoTrackingNotifyAt === 0 && this.lastTrackedSeenAt === 0;
      if (first || now >= Math.max(this.lastNoTrackingNotifyAt, this.lastTrackedSeenAt) + interval) {
        this.lastNoTrackingNotifyAt = now;
        const t = await dayTotal();
        const stillOn =
          this.settings.workingHoursEnabled && this.settings.workingHoursNotifyNoTracking && this.settings.isConnected;
        if (!this.isRunning() && stillOn && (t === null || t < targetSeconds)) {
          await sendNotification({
            title: "Nothing is tracking",
            body: "It's working hours — start a timer to log your time.",
          }).catch(() => {});
        }
      }
    }

    const reachedDue = () => this.settings.workingHoursNotifyTargetReached && this.targetNotifiedDate !== today;
    const missedDue = () =>
      this.settings.workingHoursNotifyTargetMissed && this.missedNotifiedDate !== today && minute >= end;
    if (!reachedDue() && !missedDue()) return;
    const t = await dayTotal();
    if (t === null || !this.settings.workingHoursEnabled) return;
    if (reachedDue() && t >= targetSeconds) {
      this.targetNotifiedDate = today;
      this.settings.setWorkingHoursTargetNotifiedDate(today).catch(() => {});
      await sendNotification({
        title: "Daily target reached",
        body: `${formatDuration(t)} logged today — nice work!`,
      }).catch(() => {});
    } else if (missedDue() && t < targetSeconds) {
      this.missedNotifiedDate = today;
      this.settings.setWorkingHoursMissedNotifiedDate(today).catch(() => {});
      await sendNotification({
        title: "Day ended under target",
        body: `Logged ${formatDuration(t)} of ${s.dailyTargetHours}h today.`,
      }).catch(() => {});
    }
  }
}
