// The calendar store; calendar accounts and their sync arrive with the
// calendar subsystems. Until then it never becomes ready, so nothing about
// calendars is shown.
export interface CalendarAccount {
  last_sync_at?: string | null;
  needs_reauth?: boolean;
  last_error?: string | null;
  [field: string]: unknown;
}

class CalendarStoreImpl {
  ready = $state(false);
  accounts = $state<CalendarAccount[]>([]);
  syncing = $state(false);

  async init(): Promise<void> {}
  async reload(): Promise<void> {}
}

export const CalendarStore = new CalendarStoreImpl();
