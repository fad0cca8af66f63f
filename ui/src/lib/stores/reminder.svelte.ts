// Reminders arrive with desktop integration; until then there is never a
// reminder to show. The timer and the task list already tell this store about
// their changes through the hooks below, which do nothing yet.
import type { JiraIssue } from "../commands/jira";

class ReminderStoreImpl {
  notification = $state<unknown | null>(null);
  async init(): Promise<void> {}
  registerTimerCallbacks(_stop: () => Promise<unknown>, _issueKey: () => string | null, _summary: () => string): void {}
  onTimerStart(_issueKey: string): void {}
  onTimerResume(): void {}
  onTimerStop(): void {}
  markPendingTransition(_issueKey: string): void {}
  recordKnownStatus(_issueKey: string, _status: string): void {}
  clearPendingTransition(_issueKey: string): void {}
  seedStatuses(_items: readonly JiraIssue[]): void {}
}

export const ReminderStore = new ReminderStoreImpl();
