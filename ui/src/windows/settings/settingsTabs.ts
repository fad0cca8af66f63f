// The sections of the settings window: which one opens, keyboard movement
// between them, and the one-line summaries under their names.
import type { SettingsTab } from "../../lib/windows";
import { accountFailed, failedCalendarCount, type AccountErrors } from "../../features/calendar/accountErrors";

export type { SettingsTab };

export const SETTINGS_TABS: readonly { id: SettingsTab; label: string }[] = [
  { id: "general", label: "General" },
  { id: "jira", label: "Jira" },
  { id: "tracking", label: "Tracking" },
  { id: "calendar", label: "Calendar" },
];

export const TAB_STORAGE_KEY = "settings.tab";

export function isTabId(value: unknown): value is SettingsTab {
  return typeof value === "string" && SETTINGS_TABS.some((t) => t.id === value);
}

export function readStoredTab(storage: Pick<Storage, "getItem"> | null | undefined): string | null {
  try {
    return storage?.getItem(TAB_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

export function storeTab(storage: Pick<Storage, "setItem"> | null | undefined, tab: SettingsTab): void {
  try {
    storage?.setItem(TAB_STORAGE_KEY, tab);
  } catch {
    // A tab that isn't remembered only means the next window opens on General.
  }
}

// The address's `tab`, else the remembered one, else General.
export function initialSettingsTab(search: string, stored: string | null): SettingsTab {
  const asked = new URLSearchParams(search).get("tab");
  if (isTabId(asked)) return asked;
  if (isTabId(stored)) return stored;
  return "general";
}

export function settingsTabForKey(current: SettingsTab, key: string): SettingsTab | null {
  const ids = SETTINGS_TABS.map((t) => t.id);
  const i = ids.indexOf(current);
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return ids[(i + 1) % ids.length];
    case "ArrowUp":
    case "ArrowLeft":
      return ids[(i - 1 + ids.length) % ids.length];
    case "Home":
      return ids[0];
    case "End":
      return ids[ids.length - 1];
    default:
      return null;
  }
}

export interface SectionSummary {
  text: string;
  dot?: "ok" | "warn";
}

export function accountSummary(account: {
  isAuthenticated: boolean;
  email: string | null | undefined;
  isLoggingIn: boolean;
}): SectionSummary {
  if (account.isAuthenticated) return { text: account.email ? account.email : "Signed in" };
  if (account.isLoggingIn) return { text: "Signing in…" };
  return { text: "Not signed in" };
}

// The host part of an address: "HTTPS://acme.atlassian.net/x " → "acme.atlassian.net".
export function siteHost(address: string): string {
  return address
    .trim()
    .replace(/^https?:\/\//i, "")
    .split("/")[0]
    .trim();
}

export function jiraSummary(s: {
  oauthNeedsReauth: boolean;
  isConnected: boolean;
  jiraSiteUrl: string;
  jiraBaseUrl: string;
}): SectionSummary {
  if (s.oauthNeedsReauth) return { text: "Sign in again", dot: "warn" };
  if (s.isConnected) {
    const host = siteHost(s.jiraSiteUrl !== "" ? s.jiraSiteUrl : s.jiraBaseUrl);
    return { text: host || "Connected", dot: "ok" };
  }
  return { text: "Not connected" };
}

export function trackingSummary(s: {
  workingHoursEnabled: boolean;
  workingHoursStart: string;
  workingHoursEnd: string;
}): SectionSummary {
  return { text: s.workingHoursEnabled ? `${s.workingHoursStart}–${s.workingHoursEnd}` : "" };
}

// The time of day for a time today, else the short date; "" for a time that doesn't parse.
export function syncTimeLabel(time: string, now: Date = new Date()): string {
  const d = new Date(time);
  if (Number.isNaN(d.getTime())) return "";
  const today =
    d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return today
    ? d.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })
    : d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

export function calendarSummary(
  c: {
    ready: boolean;
    syncing: boolean;
    accounts: readonly (AccountErrors & { last_sync_at?: string | null; needs_reauth?: boolean })[];
  },
  now: Date = new Date(),
): SectionSummary {
  if (!c.ready) return { text: "" };
  if (c.accounts.length === 0) return { text: "Not connected" };
  if (c.accounts.some((a) => a.needs_reauth)) return { text: "Sign in again", dot: "warn" };
  if (c.accounts.some(accountFailed)) return { text: "Sync failed", dot: "warn" };
  const failedCalendars = c.accounts.reduce((n, a) => n + (a.last_error ? failedCalendarCount(a) : 0), 0);
  if (failedCalendars > 0) {
    return { text: failedCalendars === 1 ? "1 calendar failed" : `${failedCalendars} calendars failed`, dot: "warn" };
  }
  if (c.syncing) return { text: "Syncing…" };
  let latest: Date | null = null;
  let latestText = "";
  for (const a of c.accounts) {
    if (!a.last_sync_at) continue;
    const d = new Date(a.last_sync_at);
    if (Number.isNaN(d.getTime())) continue;
    if (!latest || d > latest) {
      latest = d;
      latestText = a.last_sync_at;
    }
  }
  if (!latest) return { text: "Connected", dot: "ok" };
  return { text: `Synced ${syncTimeLabel(latestText, now)}`, dot: "ok" };
}
