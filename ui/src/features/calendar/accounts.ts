// What the calendar account cards show: provider names, an account's state and
// status text, the calendar selection and the connection row of a sign-in.
import type { CalendarAccountView, CalendarView } from "../../lib/commands/calendarSources";
import type { ConnectProvider, ConnectStatus } from "./calendarStore.svelte";
import { accountFailed, failedCalendarCount } from "./accountErrors";

export type AccountState = "connected" | "first_sync" | "needs_reconnect" | "sync_error" | "calendars_failed";
export type PillTone = "ok" | "warn" | "bad";
export interface Pill {
  label: string;
  tone: PillTone;
}

export const CONNECT_PROVIDERS: ConnectProvider[] = ["google", "microsoft"];

export function providerLabel(provider: string): string {
  if (provider === "google") return "Google Calendar";
  if (provider === "microsoft") return "Microsoft 365";
  return "Apple Calendar";
}

export function accountState(account: CalendarAccountView, firstSync: boolean): AccountState {
  if (account.needs_reauth) return "needs_reconnect";
  if (accountFailed(account)) return "sync_error";
  // A calendar the user unticked after it failed no longer counts.
  if (account.last_error && failedCalendarCount(account) > 0) return "calendars_failed";
  if (firstSync) return "first_sync";
  return "connected";
}

export function accountStatusText(account: CalendarAccountView, state: AccountState): string {
  const p = providerLabel(account.provider);
  switch (state) {
    case "connected": {
      if (!account.last_sync_at) return `${p} · Not synced yet`;
      const selected = account.calendars.filter((c) => c.selected).length;
      return `${p} · ${selected} of ${account.calendars.length} calendars`;
    }
    case "first_sync":
      return `${p} · First sync…`;
    case "needs_reconnect":
      return "Access expired, syncing paused";
    case "sync_error":
      return `Last sync failed: ${account.last_error ?? ""}`;
    case "calendars_failed": {
      const selected = account.calendars.filter((c) => c.selected).length;
      return `${p} · ${failedCalendarCount(account)} of ${selected} calendars failed`;
    }
  }
}

export const STATE_PILL: Record<AccountState, Pill> = {
  connected: { label: "Connected", tone: "ok" },
  first_sync: { label: "Connected", tone: "ok" },
  needs_reconnect: { label: "Needs reconnect", tone: "warn" },
  sync_error: { label: "Sync error", tone: "bad" },
  calendars_failed: { label: "Partly synced", tone: "warn" },
};

export const PRIMARY_ACTION: Record<AccountState, "Reconnect" | "Sync now" | null> = {
  connected: null,
  first_sync: null,
  needs_reconnect: "Reconnect",
  sync_error: "Sync now",
  calendars_failed: "Sync now",
};

// The line under a calendar whose last fetch failed: which one, why, and what helps.
export function calendarErrorText(cal: Pick<CalendarView, "name" | "last_error">): string {
  return `${cal.name} didn't sync: ${cal.last_error ?? ""}. If it holds none of your work meetings, untick it.`;
}

export function calendarSelection(calendars: readonly CalendarView[]): "none" | "all" | "some" {
  const n = calendars.filter((c) => c.selected).length;
  if (n === 0) return "none";
  return n === calendars.length ? "all" : "some";
}

export function latestSyncAt(accounts: readonly CalendarAccountView[]): string | null {
  let best: string | null = null;
  let bestTime = -Infinity;
  for (const a of accounts) {
    if (!a.last_sync_at) continue;
    const t = Date.parse(a.last_sync_at);
    if (Number.isNaN(t)) continue;
    if (t > bestTime) {
      bestTime = t;
      best = a.last_sync_at;
    }
  }
  return best;
}

export interface ConnectionRow {
  provider: string;
  phase: "waiting" | "connecting" | "failed";
  failure: "admin_consent" | "other" | null;
  error: string | null;
}

export const ADMIN_CONSENT = "Your Microsoft 365 admin has to approve calendar access for Zentik Time first.";

export function connectionRow(s: {
  connectStatus: ConnectStatus;
  connectProvider: string | null;
  lastConnectProvider: string | null;
  connectError: string | null;
}): ConnectionRow | null {
  if (s.connectStatus === "idle" && !s.connectError) return null;
  const provider = s.connectProvider ?? s.lastConnectProvider;
  if (!provider) return null;
  if (s.connectStatus !== "idle") return { provider, phase: s.connectStatus, failure: null, error: s.connectError };
  return {
    provider,
    phase: "failed",
    failure: s.connectError === ADMIN_CONSENT ? "admin_consent" : "other",
    error: s.connectError,
  };
}

// The ids of accounts that appeared since the last look: they open by themselves.
export function trackNewAccounts(
  known: Set<number> | null,
  ids: number[],
  expanded: Set<number>,
  fresh: Set<number>,
): { known: Set<number>; expanded: Set<number>; fresh: Set<number> } {
  const now = new Set(ids);
  if (known === null) return { known: now, expanded, fresh };
  const e = new Set([...expanded].filter((id) => now.has(id)));
  const f = new Set([...fresh].filter((id) => now.has(id)));
  for (const id of ids) {
    if (!known.has(id)) {
      e.add(id);
      f.add(id);
    }
  }
  return { known: now, expanded: e, fresh: f };
}
