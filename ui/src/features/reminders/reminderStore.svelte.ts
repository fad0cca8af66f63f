// The watch over the user's Jira issues: every 30 s it asks Jira which of the
// user's issues changed status or assignee in the last two minutes, tells the
// user when the timed issue moved (and stops the timer on an auto-stop
// status), suggests a start when another issue entered a start status, and
// separately reminds at an interval that a timer is still on. Each reminder
// shows as the banner and as a desktop notification. The timers run in the
// main window only.
import { jiraSearchIssues, sendNotification, type JiraIssue } from "../../lib/commands";
import type { AccountStoreImpl } from "../account/accountStore.svelte";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";

export interface ReminderStoreDeps {
  settings: SettingsStoreImpl;
  // The watch and the periodic reminder run in the primary window only.
  account: Pick<AccountStoreImpl, "isPrimaryWindow">;
}

export const POLL_INTERVAL_MS = 30_000;
export const WATCH_JQL = 'assignee = currentUser() AND (status CHANGED AFTER "-2m" OR assignee CHANGED AFTER "-2m")';

export type ReminderType = "status-changed" | "auto-stopped" | "autostart";

export interface Reminder {
  type: ReminderType;
  issueKey: string;
  summary: string;
  oldStatus: string;
  newStatus: string;
  reassigned?: boolean;
}

// The timed issue's own query. The key is quoted as a JQL string so that a
// stored key can never add clauses of its own.
export function keyJql(key: string): string {
  return `key = "${key.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const suffix = (r: Reminder) => (r.reassigned ? " (reassigned)" : "");

export class ReminderStoreImpl {
  private readonly settings: SettingsStoreImpl;
  private readonly account: ReminderStoreDeps["account"];

  constructor(deps: ReminderStoreDeps) {
    this.settings = deps.settings;
    this.account = deps.account;
  }

  notification = $state<Reminder | null>(null);

  pollIntervalId: ReturnType<typeof setInterval> | null = null;
  periodicIntervalId: ReturnType<typeof setInterval> | null = null;
  snoozeTimeoutId: ReturnType<typeof setTimeout> | null = null;
  lastKnownStatuses = new Map<string, string>();
  pendingTransitions = new Set<string>();
  suggestedAutostart = new Map<string, string>();
  snoozedNotification: Reminder | null = null;
  isPolling = false;
  isFiringPeriodic = false;

  private stopTimer: (() => Promise<unknown>) | null = null;
  private activeKey: () => string | null = () => null;
  private activeSummary: () => string = () => "";

  registerTimerCallbacks(stop: () => Promise<unknown>, issueKey: () => string | null, summary: () => string): void {
    this.stopTimer = stop;
    this.activeKey = issueKey;
    this.activeSummary = summary;
  }

  private notify(title: string, body: string): void {
    sendNotification({ title, body }).catch(() => {});
  }

  async init(): Promise<void> {
    const s = this.settings;
    if (s.reminderEnabled || s.autostartEnabled) this.startPolling();
    if (s.periodicReminderEnabled && this.activeKey() !== null) this.startPeriodicReminder();
  }

  // ---- The watch ----

  startPolling(): void {
    if (!this.account.isPrimaryWindow) return;
    this.stopPolling();
    void this.poll();
    this.pollIntervalId = setInterval(() => void this.poll(), POLL_INTERVAL_MS);
  }

  stopPolling(): void {
    if (this.pollIntervalId !== null) clearInterval(this.pollIntervalId);
    this.pollIntervalId = null;
  }

  async poll(): Promise<void> {
    if (this.isPolling) return;
    this.isPolling = true;
    try {
      await this.pollOnce();
    } catch {
      // The next run tries again.
    } finally {
      this.isPolling = false;
    }
  }

  private async pollOnce(): Promise<void> {
    const s = this.settings;
    if (!s.isConnected || !(s.reminderEnabled || s.autostartEnabled)) return;
    const issues = await jiraSearchIssues({ jql: WATCH_JQL, maxResults: 50 });
    if (!this.settings.isConnected) return;
    const timedKey = this.activeKey();
    const seen = new Set<string>();
    for (const issue of issues) {
      const key = issue.issue_key;
      seen.add(key);
      if (this.pendingTransitions.has(key)) continue;
      const status = issue.status ?? "";
      const previous = this.lastKnownStatuses.get(key);
      this.lastKnownStatuses.set(key, status);
      if (this.settings.reminderEnabled && key === timedKey) {
        if (previous === undefined || previous === status) continue;
        await this.onTimedIssueChanged(issue, previous, status, false);
      } else if (this.settings.autostartEnabled && key !== timedKey) {
        this.onStartSuggestion(issue, status);
      }
    }
    for (const key of [...this.suggestedAutostart.keys()]) if (!seen.has(key)) this.suggestedAutostart.delete(key);

    if (!this.settings.reminderEnabled || timedKey === null) return;
    if (this.pendingTransitions.has(timedKey) || seen.has(timedKey)) return;
    let found: JiraIssue[];
    try {
      found = await jiraSearchIssues({ jql: keyJql(timedKey), maxResults: 1 });
    } catch {
      return;
    }
    if (!this.settings.isConnected || this.pendingTransitions.has(timedKey)) return;
    const issue = found[0];
    if (!issue) return;
    const status = issue.status ?? "";
    const previous = this.lastKnownStatuses.get(timedKey);
    this.lastKnownStatuses.set(timedKey, status);
    if (previous !== undefined && previous !== status) await this.onTimedIssueChanged(issue, previous, status, true);
  }

  private async onTimedIssueChanged(issue: JiraIssue, oldStatus: string, newStatus: string, reassigned: boolean) {
    if (this.notification) return;
    const base = { issueKey: issue.issue_key, summary: issue.summary ?? "", oldStatus, newStatus, reassigned };
    if (this.settings.autoStopStatuses.some((s) => same(s, newStatus)) && this.stopTimer) {
      await this.stopTimer();
      const r: Reminder = { type: "auto-stopped", ...base };
      this.notification = r;
      this.notify("Timer Stopped", `${r.issueKey} → ${newStatus}${suffix(r)}`);
      return;
    }
    const r: Reminder = { type: "status-changed", ...base };
    this.notification = r;
    this.notify("Status Changed", `${r.issueKey}: ${oldStatus} → ${newStatus}${suffix(r)}`);
  }

  private onStartSuggestion(issue: JiraIssue, status: string): void {
    const key = issue.issue_key;
    if (!this.settings.autostartStatuses.some((s) => same(s, status))) {
      this.suggestedAutostart.delete(key);
      return;
    }
    if (this.suggestedAutostart.get(key) === status || this.notification) return;
    this.notification = {
      type: "autostart",
      issueKey: key,
      summary: issue.summary ?? "",
      oldStatus: "",
      newStatus: status,
    };
    this.suggestedAutostart.set(key, status);
    this.notify("Start Tracking?", `${key} → ${status}`);
  }

  // ---- The periodic reminder ----

  startPeriodicReminder(): void {
    if (!this.account.isPrimaryWindow) return;
    this.stopPeriodicReminder();
    if (this.activeKey() === null) return;
    this.periodicIntervalId = setInterval(
      () => void this.firePeriodicReminder(),
      this.settings.periodicReminderMinutes * 60_000,
    );
  }

  stopPeriodicReminder(): void {
    if (this.periodicIntervalId !== null) clearInterval(this.periodicIntervalId);
    this.periodicIntervalId = null;
  }

  async firePeriodicReminder(): Promise<void> {
    if (this.isFiringPeriodic) return;
    this.isFiringPeriodic = true;
    try {
      const key = this.activeKey();
      if (!this.settings.periodicReminderEnabled || key === null || this.notification) return;
      await sendNotification({ title: "Still working?", body: `${key} — ${this.activeSummary() ?? ""}` }).catch(
        () => {},
      );
    } finally {
      this.isFiringPeriodic = false;
    }
  }

  // ---- Timer events and the banner's actions ----

  clearAllTimers(): void {
    if (this.snoozeTimeoutId !== null) clearTimeout(this.snoozeTimeoutId);
    this.snoozeTimeoutId = null;
    this.stopPeriodicReminder();
    this.snoozedNotification = null;
  }

  onTimerStart(_issueKey: string): void {
    this.clearAllTimers();
    this.notification = null;
    const s = this.settings;
    if ((s.reminderEnabled || s.autostartEnabled) && this.pollIntervalId === null) this.startPolling();
    if (s.periodicReminderEnabled) this.startPeriodicReminder();
  }

  // Pausing changes nothing: the periodic reminder also fires while paused.
  onTimerResume(): void {
    if (this.settings.periodicReminderEnabled && this.periodicIntervalId === null) this.startPeriodicReminder();
  }

  onTimerStop(): void {
    this.notification = null;
    this.clearAllTimers();
  }

  dismiss(): void {
    this.notification = null;
    this.clearAllTimers();
    if (this.settings.periodicReminderEnabled && this.activeKey() !== null) this.startPeriodicReminder();
  }

  snooze(): void {
    const reminder = this.notification;
    this.notification = null;
    this.clearAllTimers();
    if (!reminder) return;
    this.snoozedNotification = reminder;
    this.snoozeTimeoutId = setTimeout(() => {
      this.snoozeTimeoutId = null;
      const kept = this.snoozedNotification;
      if (!kept) return;
      this.notification = kept;
      this.snoozedNotification = null;
      this.notify("Task Reminder", `${kept.issueKey}: ${kept.oldStatus} → ${kept.newStatus}${suffix(kept)}`);
    }, this.settings.reminderSnoozeMinutes * 60_000);
  }

  // ---- What other stores tell the watch ----

  recordKnownStatus(issueKey: string, status: string): void {
    this.lastKnownStatuses.set(issueKey, status);
  }

  markPendingTransition(issueKey: string): void {
    this.pendingTransitions.add(issueKey);
  }

  clearPendingTransition(issueKey: string): void {
    this.pendingTransitions.delete(issueKey);
  }

  seedStatuses(items: readonly JiraIssue[]): void {
    const timed = this.activeKey();
    for (const issue of items) {
      if (issue.issue_key === timed || !issue.status) continue;
      this.lastKnownStatuses.set(issue.issue_key, issue.status);
    }
  }
}
