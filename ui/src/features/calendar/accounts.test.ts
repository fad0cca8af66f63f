import { describe, expect, it } from "vitest";
import { ignoredEntries, readMinimumField, skipSummary } from "./meetingLists";
import type { CalendarAccountView } from "../../lib/commands/calendarSources";
import { DEFAULT_FILTERS } from "./calendarStore.svelte";
import {
  accountState,
  accountStatusText,
  calendarSelection,
  connectionRow,
  latestSyncAt,
  trackNewAccounts,
} from "./accounts";

function account(over: Partial<CalendarAccountView> = {}): CalendarAccountView {
  return {
    id: 1,
    provider: "google",
    label: "me@example.com",
    needs_reauth: false,
    last_sync_at: "2025-03-10T09:00:00Z",
    last_error: null,
    last_error_scope: null,
    calendars: [],
    ...over,
  };
}
const cals = (...sel: boolean[]) =>
  sel.map((selected, i) => ({
    id: i + 1,
    external_id: "",
    name: `C${i}`,
    color: null,
    is_primary: i === 0,
    selected,
    last_error: null,
  }));

describe("account state and status", () => {
  it.each([
    [
      "reauth beats an error",
      account({ needs_reauth: true, last_error: "x" }),
      false,
      "needs_reconnect",
      "Access expired, syncing paused",
    ],
    [
      "sync error",
      account({ last_error: "Request failed", last_error_scope: "account" }),
      false,
      "sync_error",
      "Last sync failed: Request failed",
    ],
    [
      // Told by the core, not by comparing texts: the calendar's error reads the same.
      "the account's own failure beside a calendar's that reads the same",
      account({
        last_error: "too many pages",
        last_error_scope: "account",
        calendars: [{ ...cals(true)[0], last_error: "too many pages" }],
      }),
      false,
      "sync_error",
      "Last sync failed: too many pages",
    ],
    [
      "only calendars failed",
      account({
        last_error: "too many pages",
        last_error_scope: "calendars",
        calendars: [...cals(true, true).slice(0, 1), { ...cals(true, true)[1], last_error: "too many pages" }],
      }),
      false,
      "calendars_failed",
      "Google Calendar · 1 of 2 calendars failed",
    ],
    ["first sync", account({ last_sync_at: null }), true, "first_sync", "Google Calendar · First sync…"],
    [
      "never synced",
      account({ last_sync_at: null, provider: "microsoft" }),
      false,
      "connected",
      "Microsoft 365 · Not synced yet",
    ],
    [
      "one of three",
      account({ calendars: cals(true, false, false) }),
      false,
      "connected",
      "Google Calendar · 1 of 3 calendars",
    ],
    ["no calendars", account(), false, "connected", "Google Calendar · 0 of 0 calendars"],
  ])("%s", (_n, a, first, state, text) => {
    const s = accountState(a, first);
    expect(s).toBe(state);
    expect(accountStatusText(a, s)).toBe(text);
  });

  it.each([
    [[], "none"],
    [[false, false], "none"],
    [[true, true], "all"],
    [[true, false, false], "some"],
  ] as const)("selection %j", (sel, out) => expect(calendarSelection(cals(...sel))).toBe(out));

  it("latest sync time skips absent and unreadable times", () => {
    expect(latestSyncAt([account({ last_sync_at: null }), account({ last_sync_at: "nonsense" })])).toBeNull();
    expect(
      latestSyncAt([
        account({ last_sync_at: "2025-03-10T10:00:00+02:00" }),
        account({ last_sync_at: "2025-03-10T09:30:00Z" }),
      ]),
    ).toBe("2025-03-10T09:30:00Z");
  });
});

describe("connection row", () => {
  const base = { connectStatus: "idle" as const, connectProvider: null, lastConnectProvider: null, connectError: null };
  it.each([
    ["idle", base, null],
    [
      "waiting",
      { ...base, connectStatus: "waiting" as const, connectProvider: "google" },
      { provider: "google", phase: "waiting", failure: null, error: null },
    ],
    [
      "admin approval",
      {
        ...base,
        lastConnectProvider: "microsoft",
        connectError: "Your Microsoft 365 admin has to approve calendar access for Zentik Time first.",
      },
      {
        provider: "microsoft",
        phase: "failed",
        failure: "admin_consent",
        error: "Your Microsoft 365 admin has to approve calendar access for Zentik Time first.",
      },
    ],
    [
      "other failure",
      { ...base, lastConnectProvider: "google", connectError: "Sign-in expired. Try again." },
      { provider: "google", phase: "failed", failure: "other", error: "Sign-in expired. Try again." },
    ],
    ["error without a provider", { ...base, connectError: "x" }, null],
  ])("%s", (_n, s, row) => expect(connectionRow(s)).toEqual(row));
});

describe("accounts that appear open by themselves", () => {
  it("notes the first set, then expands only new ids and forgets gone ones", () => {
    let st = trackNewAccounts(null, [1], new Set(), new Set());
    expect([...st.expanded]).toEqual([]);
    st = trackNewAccounts(st.known, [1, 2], st.expanded, st.fresh);
    expect([...st.expanded]).toEqual([2]);
    expect([...st.fresh]).toEqual([2]);
    st = trackNewAccounts(st.known, [1], st.expanded, st.fresh);
    expect([...st.expanded]).toEqual([]);
  });
});

describe("settings tab lists", () => {
  it("summarises the filters", () => {
    expect(skipSummary(DEFAULT_FILTERS)).toBe("all-day · declined · free · under 5m");
    expect(
      skipSummary({ hideAllDay: false, hideDeclined: false, hideFree: false, showTentative: false, minMinutes: 0 }),
    ).toBe("tentative");
    expect(
      skipSummary({ hideAllDay: false, hideDeclined: false, hideFree: false, showTentative: true, minMinutes: 0 }),
    ).toBe("nothing");
  });
  const refused = { error: "Type a whole number of minutes, from 0 to 240." };
  it.each([
    ["300", 5, { minutes: 240 }],
    ["0", 5, { minutes: 0 }],
    [" 12 ", 5, { minutes: 12 }],
    ["007", 5, { minutes: 7 }],
    ["", 7, { minutes: 7 }],
    ["  ", 7, { minutes: 7 }],
    ["abc", 7, refused],
    ["-3", 5, refused],
    ["a5", 5, refused],
    ["5a", 5, refused],
    ["+5", 5, refused],
    ["1.5", 5, refused],
    ["1 5", 5, refused],
    ["1e2", 5, refused],
  ])("minimum field %j", (text, cur, out) => expect(readMinimumField(text, cur)).toEqual(out));

  it("lists series first, then meetings newest first; a series without title takes a meeting's title", () => {
    const rules = [
      {
        id: 4,
        match_kind: "series" as const,
        match_value: "s1",
        issue_key: null,
        hits: 1,
        last_used_at: "",
        title: null,
      },
      {
        id: 5,
        match_kind: "series" as const,
        match_value: "s9",
        issue_key: null,
        hits: 1,
        last_used_at: "",
        title: null,
      },
      {
        id: 6,
        match_kind: "title" as const,
        match_value: "design review",
        issue_key: "P-1",
        hits: 2,
        last_used_at: "",
        title: null,
      },
    ];
    const ignored = [
      { event_id: 1, title: "", starts_at: "2025-03-01T10:00:00Z", ends_at: "2025-03-01T11:00:00Z", all_day: false },
      { event_id: 2, title: "B", starts_at: "2025-03-05T10:00:00Z", ends_at: "2025-03-05T11:00:00Z", all_day: false },
      { event_id: 3, title: "C", starts_at: "2025-03-05T10:00:00Z", ends_at: "2025-03-05T11:00:00Z", all_day: false },
    ];
    const events = [{ series_id: "s1", title: "Standup" }] as never[];
    expect(ignoredEntries(rules, ignored, events).map((e) => [e.key, e.label])).toEqual([
      ["rule-4", "Standup"],
      ["rule-5", "Recurring meeting"],
      ["event-3", "C"],
      ["event-2", "B"],
      ["event-1", "Untitled meeting"],
    ]);
  });
});
