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
// calendars: a pass that reached every calendar stores the errors of those it
// fetched on the account, joined by "; " in the order of the calendars' ids.
// Such an error is told under each calendar that failed; the account itself
// did sync. Which calendars the pass fetched is not known here (one may have
// been unticked since, another may keep an error from before it was
// unticked), so the error counts as theirs when it is the join of the errors
// of some of the calendars, in that order.
export function onlyCalendarsFailed(account: AccountErrors): boolean {
  const error = account.last_error;
  if (!error) return false;
  const errors = (account.calendars ?? [])
    .filter((c) => c.last_error)
    .sort((a, b) => a.id - b.id)
    .map((c) => c.last_error!);
  // Whether error[at..] is the join of some of errors[from..], in order.
  const joins = (at: number, from: number): boolean => {
    for (let i = from; i < errors.length; i++) {
      if (!error.startsWith(errors[i], at)) continue;
      const end = at + errors[i].length;
      if (end === error.length) return true;
      if (error.startsWith("; ", end) && joins(end + 2, i + 1)) return true;
    }
    return false;
  };
  return joins(0, 0);
}

// The calendars still synced whose last fetch failed.
export function failedCalendarCount(account: AccountErrors): number {
  return (account.calendars ?? []).filter((c) => c.selected && c.last_error).length;
}

// An account whose failure is more than its calendars' own.
export function accountFailed(account: AccountErrors): boolean {
  return !!account.last_error && !onlyCalendarsFailed(account);
}
