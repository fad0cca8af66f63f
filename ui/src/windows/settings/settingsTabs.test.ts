// @vitest-environment node
import { describe, expect, it } from "vitest";
import { inTimeZone } from "../../test/timeZone";
import {
  accountSummary,
  calendarSummary,
  initialSettingsTab,
  jiraSummary,
  readStoredTab,
  settingsTabForKey,
  siteHost,
  storeTab,
  syncTimeLabel,
  trackingSummary,
} from "./settingsTabs";

describe("initialSettingsTab", () => {
  it.each([
    ["?view=settings&tab=calendar", "tracking", "calendar"],
    ["?view=settings", "tracking", "tracking"],
    ["?view=settings", "foo", "general"],
    ["?view=settings", null, "general"],
    ["?view=settings&tab=Jira", "jira", "jira"],
    ["?view=settings&tab=Jira", null, "general"],
  ])("address %s with %j remembered → %s", (search, stored, want) => {
    expect(initialSettingsTab(search, stored)).toBe(want);
  });

  it("treats storage that can't be read or written as empty", () => {
    const broken = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(readStoredTab(broken)).toBeNull();
    expect(() => storeTab(broken, "jira")).not.toThrow();
    const map = new Map<string, string>();
    const ok = { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
    storeTab(ok, "tracking");
    expect([map.get("settings.tab"), readStoredTab(ok)]).toEqual(["tracking", "tracking"]);
  });
});

describe("settingsTabForKey", () => {
  it.each([
    ["calendar", "ArrowDown", "general"],
    ["general", "ArrowRight", "jira"],
    ["general", "ArrowUp", "calendar"],
    ["jira", "ArrowLeft", "general"],
    ["tracking", "Home", "general"],
    ["general", "End", "calendar"],
    ["jira", "Tab", null],
    ["jira", "j", null],
    ["jira", "Enter", null],
  ] as const)("%s + %s → %j", (current, key, want) => {
    expect(settingsTabForKey(current, key)).toBe(want);
  });
});

describe("summaries", () => {
  it.each([
    [{ isAuthenticated: true, email: "ada@acme.test", isLoggingIn: false }, { text: "ada@acme.test" }],
    [{ isAuthenticated: true, email: "", isLoggingIn: false }, { text: "Signed in" }],
    [{ isAuthenticated: true, email: null, isLoggingIn: true }, { text: "Signed in" }],
    [{ isAuthenticated: false, email: null, isLoggingIn: true }, { text: "Signing in…" }],
    [{ isAuthenticated: false, email: null, isLoggingIn: false }, { text: "Not signed in" }],
  ])("account %j → %j", (account, want) => {
    expect(accountSummary(account)).toEqual(want);
  });

  const jira = { oauthNeedsReauth: false, isConnected: true, jiraSiteUrl: "", jiraBaseUrl: "" };
  it.each([
    [
      { ...jira, jiraSiteUrl: "  HTTPS://Acme.atlassian.net/jira/software " },
      { text: "Acme.atlassian.net", dot: "ok" },
    ],
    [
      { ...jira, jiraBaseUrl: "https://api.atlassian.com/ex/jira/c1" },
      { text: "api.atlassian.com", dot: "ok" },
    ],
    [jira, { text: "Connected", dot: "ok" }],
    [
      { ...jira, oauthNeedsReauth: true, jiraSiteUrl: "https://acme.atlassian.net" },
      { text: "Sign in again", dot: "warn" },
    ],
    [{ ...jira, isConnected: false, jiraSiteUrl: "https://acme.atlassian.net" }, { text: "Not connected" }],
  ])("jira %j → %j", (state, want) => {
    expect(jiraSummary(state)).toEqual(want);
  });

  it.each([
    [{ workingHoursEnabled: true, workingHoursStart: "09:00", workingHoursEnd: "18:00" }, "09:00–18:00"],
    [{ workingHoursEnabled: false, workingHoursStart: "09:00", workingHoursEnd: "18:00" }, ""],
  ])("tracking %j → %j", (state, want) => {
    expect(trackingSummary(state).text).toBe(want);
  });

  it.each([
    ["  http://x.test:8080/a/b ", "x.test:8080"],
    ["acme.atlassian.net", "acme.atlassian.net"],
    ["https://", ""],
  ])("siteHost(%j) = %j", (address, want) => {
    expect(siteHost(address)).toBe(want);
  });

  describe("calendar, in Berlin at noon on 2025-03-30", () => {
    inTimeZone("Europe/Berlin");
    const base = { ready: true, syncing: false, accounts: [] as object[] };
    const cal = (id: number, last_error: string | null) => ({ id, selected: true, last_error });
    const now = () => new Date(2025, 2, 30, 12, 0);
    it.each([
      ["not ready", { ...base, ready: false, accounts: [{ needs_reauth: true }] }, { text: "" }],
      ["no accounts", base, { text: "Not connected" }],
      [
        "re-authorisation beats a failure",
        { ...base, syncing: true, accounts: [{ last_error: "boom" }, { needs_reauth: true }] },
        { text: "Sign in again", dot: "warn" },
      ],
      [
        "a failing account",
        { ...base, syncing: true, accounts: [{ last_error: "boom" }] },
        { text: "Sync failed", dot: "warn" },
      ],
      ["an empty error", { ...base, syncing: true, accounts: [{ last_error: "" }] }, { text: "Syncing…" }],
      [
        "one calendar failing while the account synced",
        {
          ...base,
          accounts: [
            {
              last_error: "too many pages",
              last_error_scope: "calendars",
              calendars: [cal(1, null), cal(2, "too many pages")],
            },
          ],
        },
        { text: "1 calendar failed", dot: "warn" },
      ],
      [
        "calendars failing in two accounts",
        {
          ...base,
          accounts: [
            { last_error: "x", last_error_scope: "calendars", calendars: [cal(1, "x")] },
            { last_error: "y; z", last_error_scope: "calendars", calendars: [cal(3, "z"), cal(2, "y")] },
          ],
        },
        { text: "3 calendars failed", dot: "warn" },
      ],
      [
        "an account's own failure beside a calendar's",
        {
          ...base,
          accounts: [
            { last_error: "x", last_error_scope: "calendars", calendars: [cal(1, "x")] },
            { last_error: "Request failed", last_error_scope: "account", calendars: [cal(2, "too many pages")] },
          ],
        },
        { text: "Sync failed", dot: "warn" },
      ],
      [
        "no usable sync time",
        { ...base, accounts: [{ last_sync_at: "garbage" }, {}] },
        { text: "Connected", dot: "ok" },
      ],
    ])("%s", (_name, state, want) => {
      expect(calendarSummary(state as Parameters<typeof calendarSummary>[0], now())).toEqual(want);
    });

    it("shows the latest sync: a time for today, a short date otherwise", () => {
      const today = calendarSummary(
        {
          ...base,
          accounts: [{ last_sync_at: "2025-03-29T10:00:00+01:00" }, { last_sync_at: "2025-03-30T09:05:00+02:00" }],
        },
        now(),
      );
      expect(today.dot).toBe("ok");
      expect(today.text).toBe(
        `Synced ${new Date(2025, 2, 30, 9, 5).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}`,
      );
      expect(today.text).toMatch(/9.05/);

      const earlier = calendarSummary({ ...base, accounts: [{ last_sync_at: "2025-03-28T23:30:00+01:00" }] }, now());
      expect(earlier.text).toMatch(/^Synced .*28/);
      expect(earlier.text).not.toMatch(/23.30/);
      expect(syncTimeLabel("nope", now())).toBe("");
    });
  });
});
