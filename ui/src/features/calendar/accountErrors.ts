// Whether a calendar account failed as a whole or only some of its calendars
// did: the account card, the settings sidebar and the sync's message line
// each say which.
import type { CalendarView } from "../../lib/commands/calendarSources";

// What an account's failure consists of, for the lines that sum it up.
export interface AccountErrors {
  last_error?: string | null;
  calendars?: readonly Pick<CalendarView, "id" | "selected" | "last_error">[];
}

// Whether the account's own error is only the failures of some of its
// calendars: a pass that reached every calendar stores their errors on the
// account, joined by "; " in the order of the calendars' ids. Such an error is
// told under each calendar that failed; the account itself did sync.
export function onlyCalendarsFailed(account: AccountErrors): boolean {
  if (!account.last_error) return false;
  const failed = (account.calendars ?? []).filter((c) => c.last_error).sort((a, b) => a.id - b.id);
  return failed.length > 0 && failed.map((c) => c.last_error).join("; ") === account.last_error;
}

// The calendars still synced whose last fetch failed.
export function failedCalendarCount(account: AccountErrors): number {
  return (account.calendars ?? []).filter((c) => c.selected && c.last_error).length;
}

// An account whose failure is more than its calendars' own.
export function accountFailed(account: AccountErrors): boolean {
  return !!account.last_error && !onlyCalendarsFailed(account);
}
