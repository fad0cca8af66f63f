// Whether a calendar account failed as a whole or only some of its calendars
// did: the account card, the settings sidebar and the sync's message line
// each say which.
import type { CalendarView } from "../../lib/commands/calendarSources";

// What an account's failure consists of, for the lines that sum it up.
export interface AccountErrors {
  last_error?: string | null;
  last_error_scope?: "account" | "calendars" | null;
  calendars?: readonly Pick<CalendarView, "id" | "selected" | "last_error">[];
}

// Whether the account's own error is only the failures of some of its
// calendars: the pass reached every calendar, and each that failed holds its
// own error, told under it. The account itself did sync.
export function onlyCalendarsFailed(account: AccountErrors): boolean {
  return !!account.last_error && account.last_error_scope === "calendars";
}

// The calendars still synced whose last fetch failed.
export function failedCalendarCount(account: AccountErrors): number {
  return (account.calendars ?? []).filter((c) => c.selected && c.last_error).length;
}

// An account whose failure is more than its calendars' own.
export function accountFailed(account: AccountErrors): boolean {
  return !!account.last_error && !onlyCalendarsFailed(account);
}
