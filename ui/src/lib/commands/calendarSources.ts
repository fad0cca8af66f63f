// Calendar sources: connecting Google and Microsoft 365 calendar accounts,
// on-demand sync, and the accounts and calendars the user chooses from.
import type { ErrorCode } from "../errors";
import { command, command0 } from "./define";

export type CalendarProvider = "google" | "microsoft" | "apple";

export interface CalendarOauthStart {
  device_code: string;
  authorize_url: string;
  expires_in: number;
  interval: number;
}

export type CalendarOauthStatus = "approved" | "authorization_pending" | "denied" | "expired" | "invalid";

export interface CalendarOauthPollResult {
  status: CalendarOauthStatus;
  account_id: number | null;
  error_code: string | null;
  error_description: string | null;
  // Only with "denied", and only "consent_required": an admin has to approve the app first.
  code?: ErrorCode;
}

export interface CalendarSyncFailure {
  account_id: number;
  error: string;
}

export interface CalendarSyncReport {
  synced_accounts: number;
  failed: CalendarSyncFailure[];
}

export interface CalendarView {
  id: number;
  external_id: string;
  name: string;
  color: string | null;
  is_primary: boolean;
  selected: boolean;
  // Why the calendar's last fetch failed; null after a good one.
  last_error: string | null;
}

export interface CalendarAccountView {
  id: number;
  provider: CalendarProvider;
  label: string;
  needs_reauth: boolean;
  last_sync_at: string | null;
  last_error: string | null;
  // Whether the last error is the account's own, or only that of some of its
  // calendars (each of which holds its own); null with no error.
  last_error_scope: "account" | "calendars" | null;
  calendars: CalendarView[];
}

// The event every window gets after a calendar pass.
export const CALENDAR_SYNCED_EVENT = "calendar-synced";

export const calendarSyncNow = command0<CalendarSyncReport>("calendar_sync_now");
export const calendarOauthStart = command<{ provider: "google" | "microsoft" }, CalendarOauthStart>(
  "calendar_oauth_start",
);
export const calendarOauthPoll = command<
  { deviceCode: string; provider: "google" | "microsoft" },
  CalendarOauthPollResult
>("calendar_oauth_poll");
export const calendarAppleStatus = command0<string>("calendar_apple_status");
export const calendarAppleConnect = command0<null>("calendar_apple_connect");
export const calendarListAccounts = command0<CalendarAccountView[]>("calendar_list_accounts");
export const calendarSetCalendarSelected = command<{ calendarId: number; selected: boolean }, null>(
  "calendar_set_calendar_selected",
);
export const calendarDisconnect = command<{ accountId: number }, null>("calendar_disconnect");
