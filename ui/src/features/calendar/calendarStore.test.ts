import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CalendarEventView, MatchContext } from "../../lib/commands/calendarEvents";
import type { CalendarAccountView } from "../../lib/commands/calendarSources";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { CoreError } from "../../lib/errors";
import { ADMIN_CONSENT_TEXT, CalendarStoreImpl, readFlag, readMinMinutes } from "./calendarStore.svelte";
import { SettingsStore, WorklogsStore } from "../stores";

function meeting(id: number, over: Partial<CalendarEventView> = {}): CalendarEventView {
  return {
    id,
    account_id: 1,
    provider: "google",
    calendar_name: "Work",
    calendar_color: null,
    external_id: `e${id}`,
    series_id: null,
    title: `Meeting ${id}`,
    text_snippet: "",
    starts_at: `2025-03-10T${String(8 + id).padStart(2, "0")}:00:00+01:00`,
    ends_at: `2025-03-10T${String(9 + id).padStart(2, "0")}:00:00+01:00`,
    all_day: false,
    my_response: "accepted",
    transparency: "busy",
    is_online_meeting: false,
    ...over,
  };
}

const emptyCtx = (): MatchContext => ({ issues: [], rules: [], project_keys: [], default_issue_key: null });

function account(calendars: [number, boolean][]): CalendarAccountView {
  return {
    id: 1,
    provider: "google",
    label: "me@example.com",
    needs_reauth: false,
    last_sync_at: null,
    last_error: null,
    last_error_scope: null,
    calendars: calendars.map(([id, selected]) => ({
      id,
      external_id: `c${id}`,
      name: `Cal ${id}`,
      color: null,
      is_primary: id === 1,
      selected,
      last_error: null,
    })),
  };
}

let fc: FakeCore;
let now = 0;
let opened: string[];
const store = () =>
  new CalendarStoreImpl({
    settings: SettingsStore,
    worklogs: WorklogsStore,
    now: () => now,
    openUrl: async (u) => void opened.push(u),
  });

beforeEach(() => {
  fc = fakeCore();
  now = Date.parse("2025-03-10T12:00:00Z");
  opened = [];
  fc.mock
    .handle("calendar_match_context", () => emptyCtx())
    .handle("calendar_list_accounts", () => [])
    .handle("get_worklogs", () => [])
    .handle("get_pending_seconds_by_issue", () => ({}))
    .handle("get_last_worked_at_by_issue", () => ({}));
});
afterEach(() => {
  vi.useRealTimers();
  fc.mock.uninstall();
});

describe("reading the filter settings", () => {
  it.each([
    [null, true],
    ["false", false],
    ["true", true],
    ["0", true],
    ["FALSE", true],
  ])("flag %s -> %s", (v, out) => expect(readFlag(v)).toBe(out));
  it.each([
    [null, 5],
    ["abc", 5],
    ["-3", 5],
    ["0", 0],
    ["12abc", 12],
    ["15", 15],
  ])("minimum %s -> %s", (v, out) => expect(readMinMinutes(v)).toBe(out));

  it("setters change the filter first, write text and announce", async () => {
    const s = store();
    await s.setHideFree(false);
    await s.setMinMinutes(10);
    expect(s.filters.hideFree).toBe(false);
    expect(fc.writes()).toEqual([
      ["calendar_hide_free", "false"],
      ["calendar_min_minutes", "10"],
    ]);
    expect(fc.events().filter(([e]) => e === "settings-changed")).toHaveLength(2);
  });

  it("a failed write leaves the member changed and rejects", async () => {
    fc.mock.handle("settings_set", () => {
      throw "disk full";
    });
    const s = store();
    await expect(s.setHideAllDay(false)).rejects.toEqual(new CoreError("internal", "disk full"));
    expect(s.filters.hideAllDay).toBe(false);
  });
});

describe("loadRange", () => {
  it("applies only the answer of the latest call, whatever order they arrive in", async () => {
    const answers: ((v: CalendarEventView[]) => void)[] = [];
    fc.mock.handle("calendar_events_range", () => new Promise((r) => answers.push(r)));
    const s = store();
    s.ctx = emptyCtx();
    const first = s.loadRange("2025-03-03", "2025-03-09");
    const second = s.loadRange("2025-03-10", "2025-03-16");
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]([meeting(2)]);
    await second;
    answers[0]([meeting(1)]);
    await first;
    expect(s.events.map((e) => e.id)).toEqual([2]);
    expect(s.lastRange).toEqual({ from: "2025-03-10", to: "2025-03-16" });
  });

  it("hides series without an issue, then merges duplicates; a failure keeps the previous list", async () => {
    const ctx = emptyCtx();
    ctx.rules = [
      { id: 1, match_kind: "series", match_value: "s", issue_key: null, hits: 1, last_used_at: "", title: null },
    ];
    fc.mock.handle("calendar_match_context", () => ctx);
    fc.mock.handle("calendar_events_range", () => [
      meeting(1, { series_id: "s" }),
      meeting(2),
      meeting(3, {
        title: "Meeting 2",
        starts_at: meeting(2).starts_at,
        ends_at: meeting(2).ends_at,
        provider: "microsoft",
      }),
    ]);
    const s = store();
    await s.loadRange("2025-03-10", "2025-03-16");
    expect(s.events.map((e) => e.id)).toEqual([2]);
    fc.mock.handle("calendar_events_range", () => {
      throw "database is locked";
    });
    await s.loadRange("2025-03-10", "2025-03-16");
    expect(s.events.map((e) => e.id)).toEqual([2]);
  });
});

describe("decisions", () => {
  it("ignoring a series drops its other meetings without a reload; undo reloads the range", async () => {
    const rules: MatchContext["rules"] = [];
    fc.mock
      .handle("calendar_match_context", () => ({ ...emptyCtx(), rules: [...rules] }))
      .handle("calendar_events_range", () => [
        meeting(1, { series_id: "s" }),
        meeting(2, { series_id: "s" }),
        meeting(3),
      ])
      .handle("calendar_ignore_event", (a) => {
        rules.push({
          id: 9,
          match_kind: "series",
          match_value: "s",
          issue_key: null,
          hits: 1,
          last_used_at: "",
          title: null,
        });
        return { event_id: a.eventId, series_rule: { series_id: "s", before: null } };
      })
      .handle("calendar_undo_ignore", () => {
        rules.length = 0;
        return null;
      });
    const s = store();
    await s.loadRange("2025-03-10", "2025-03-16");
    const receipt = await s.ignoreEvent(s.events[0], true);
    expect(s.events.map((e) => e.id)).toEqual([3]);
    expect(fc.mock.callsOf("calendar_events_range")).toHaveLength(1);
    await s.undoIgnore(receipt);
    expect(fc.mock.callsOf("calendar_undo_ignore")[0]).toEqual({ receipt });
    expect(s.events.map((e) => e.id)).toEqual([1, 2, 3]);
  });

  it("logging removes the meeting, announces and passes the arguments unchanged", async () => {
    fc.mock.handle("calendar_log_event", (a) => ({ id: 7, issue_key: a.issueKey }));
    const s = store();
    s.events = [meeting(1), meeting(2)];
    await s.logEvent(s.events[0], "PROJ-1", "manual", true);
    expect(fc.mock.callsOf("calendar_log_event")).toEqual([
      { eventId: 1, issueKey: "PROJ-1", source: "manual", remember: true },
    ]);
    expect(s.events.map((e) => e.id)).toEqual([2]);
    expect(fc.events()).toContainEqual(["settings-changed", { refreshCalendar: true }]);
  });

  it("a failed log keeps the meeting and rejects with the core's text", async () => {
    fc.mock.handle("calendar_log_event", () => {
      throw "Calendar event already has a decision";
    });
    const s = store();
    s.events = [meeting(1)];
    await expect(s.logEvent(s.events[0], "P-1", "key", false)).rejects.toEqual(
      new CoreError("internal", "Calendar event already has a decision"),
    );
    expect(s.events).toHaveLength(1);
  });
});

describe("accounts", () => {
  it("a failed selection puts the checkbox back", async () => {
    fc.mock.handle("calendar_set_calendar_selected", () => {
      throw "Calendar not found";
    });
    const s = store();
    s.accounts = [
      account([
        [1, true],
        [2, false],
      ]),
    ];
    await expect(s.setCalendarSelected(2, true)).rejects.toEqual(new CoreError("internal", "Calendar not found"));
    expect(s.accounts[0].calendars.map((c) => c.selected)).toEqual([true, false]);
  });

  it("syncNow while a sync runs returns none and starts nothing; the first failure is kept", async () => {
    let finish!: (v: unknown) => void;
    fc.mock.handle("calendar_sync_now", () => new Promise((r) => (finish = r)));
    const s = store();
    const first = s.syncNow();
    expect(await s.syncNow()).toBeNull();
    await vi.waitFor(() => expect(finish).toBeDefined());
    finish({
      synced_accounts: 1,
      failed: [
        { account_id: 2, error: "Calendar access expired" },
        { account_id: 3, error: "x" },
      ],
    });
    await first;
    expect(fc.mock.callsOf("calendar_sync_now")).toHaveLength(1);
    expect(s.lastSyncError).toBe("Calendar access expired");
    expect(s.syncing).toBe(false);
  });
});

describe("connect flow", () => {
  const start = {
    device_code: "dc",
    authorize_url: "https://vendor.example/authorize?x=1",
    expires_in: 600,
    interval: 5,
  };

  async function until(cond: () => boolean) {
    for (let i = 0; i < 50 && !cond(); i++) await vi.advanceTimersByTimeAsync(0);
  }

  it.each([
    [
      "denied for consent",
      { status: "denied", error_description: "AADSTS65001: consent", code: "consent_required" },
      ADMIN_CONSENT_TEXT,
    ],
    [
      "denied",
      { status: "denied", error_description: null },
      "Calendar access was declined. Connect again to allow it.",
    ],
    // The words of the description decide nothing: only the core's code does.
    [
      "denied naming AADSTS65001 without the code",
      { status: "denied", error_description: "AADSTS65001: consent" },
      "Calendar access was declined. Connect again to allow it.",
    ],
    ["expired", { status: "expired" }, "Sign-in expired. Try again."],
    ["invalid", { status: "invalid" }, "Sign-in expired. Try again."],
  ])("a poll answer %s fails the flow", async (_n, answer, message) => {
    vi.useFakeTimers();
    fc.mock.handle("calendar_oauth_start", () => start).handle("calendar_oauth_poll", () => answer);
    const s = store();
    await s.connect("microsoft");
    expect(opened).toEqual([start.authorize_url]);
    await vi.advanceTimersByTimeAsync(5000);
    await until(() => s.connectStatus === "idle");
    expect(s.connectError).toBe(message);
    expect(s.lastConnectProvider).toBe("microsoft");
  });

  it.each([
    [
      new CoreError("oauth_not_configured", "oauth_not_configured"),
      "Calendar sign-in is unavailable right now. Try again later.",
    ],
    [new CoreError("rate_limited", "rate_limited"), "Too many sign-in attempts. Try again in a few minutes."],
    [new CoreError("internal", "Request failed: timeout"), "Request failed: timeout"],
    // Words alone decide nothing: these are shown as they came.
    [new CoreError("internal", "Server error: 429 oauth_not_configured"), "Server error: 429 oauth_not_configured"],
    [new CoreError("keyring", "Failed to read from keyring: locked"), "Failed to read from keyring: locked"],
  ])("a start error %s", async (error, message) => {
    fc.mock.handle("calendar_oauth_start", () => {
      throw error;
    });
    const s = store();
    await s.connect("google");
    expect(s.connectStatus).toBe("idle");
    expect(s.connectError).toBe(message);
  });

  it("refuses an authorize address that is not https", async () => {
    fc.mock.handle("calendar_oauth_start", () => ({ ...start, authorize_url: "file:///etc/passwd" }));
    const s = store();
    await s.connect("google");
    expect(opened).toEqual([]);
    expect(s.connectError).toBe("The sign-in address is not a secure https address.");
  });

  it("polls at the interval after each answer, keeps going on network errors, then approves", async () => {
    vi.useFakeTimers();
    const answers: (() => unknown)[] = [
      () => ({ status: "authorization_pending" }),
      () => {
        throw "Request failed: connection refused";
      },
      () => ({ status: "approved", account_id: 1 }),
    ];
    fc.mock
      .handle("calendar_oauth_start", () => start)
      .handle("calendar_oauth_poll", () => answers.shift()!())
      .handle("calendar_list_accounts", () => [account([[1, true]])])
      .handle("calendar_sync_now", () => ({ synced_accounts: 1, failed: [] }));
    const s = store();
    await s.connect("google");
    await vi.advanceTimersByTimeAsync(4999);
    expect(fc.mock.callsOf("calendar_oauth_poll")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fc.mock.callsOf("calendar_oauth_poll")).toEqual([{ deviceCode: "dc", provider: "google" }]);
    await vi.advanceTimersByTimeAsync(10000);
    await until(() => s.connectStatus === "idle");
    expect(fc.mock.callsOf("calendar_oauth_poll")).toHaveLength(3);
    expect(s.accounts).toHaveLength(1);
    expect(s.connectError).toBeNull();
    expect(s.lastConnectProvider).toBeNull();
    await until(() => fc.mock.callsOf("calendar_sync_now").length === 1);
    expect(fc.events()).toContainEqual(["settings-changed", { refreshCalendar: true }]);
  });

  it.each([
    [
      new CoreError("keyring", "Couldn't store the token in the keyring"),
      "Couldn't save your sign-in: Couldn't store the token in the keyring. Connect again.",
    ],
    [
      new CoreError("vault", "Failed to seal value"),
      "Couldn't save your sign-in: Failed to seal value. Connect again.",
    ],
    [
      new CoreError("database", "error returned from database: (code: 13) database or disk is full"),
      "Couldn't save your sign-in: error returned from database: (code: 13) database or disk is full. Connect again.",
    ],
    [
      new CoreError("database_busy", "error returned from database: (code: 5) database is locked"),
      "Couldn't save your sign-in: error returned from database: (code: 5) database is locked. Connect again.",
    ],
    [new CoreError("invalid_args", "invalid_provider"), "invalid_provider"],
    [
      new CoreError("invalid_answer", "Server returned an incomplete token response"),
      "Server returned an incomplete token response",
    ],
  ])("a poll error that can never approve ends the loop: %s", async (error, message) => {
    vi.useFakeTimers();
    fc.mock
      .handle("calendar_oauth_start", () => start)
      .handle("calendar_oauth_poll", () => {
        throw error;
      });
    const s = store();
    await s.connect("google");
    await vi.advanceTimersByTimeAsync(5000);
    await until(() => s.connectStatus === "idle");
    expect(s.connectError).toBe(message);
    await vi.advanceTimersByTimeAsync(60000);
    expect(fc.mock.callsOf("calendar_oauth_poll")).toHaveLength(1);
  });

  it.each([
    new CoreError("internal", "Server error: 500"),
    new CoreError("internal", "Failed to poll calendar sign-in: keyring vault database"),
    new CoreError("rate_limited", "rate_limited"),
  ])("a poll error that may pass keeps polling: %s", async (error) => {
    vi.useFakeTimers();
    const answers: (() => unknown)[] = [
      () => {
        throw error;
      },
      () => ({ status: "authorization_pending" }),
    ];
    fc.mock.handle("calendar_oauth_start", () => start).handle("calendar_oauth_poll", () => answers.shift()!());
    const s = store();
    await s.connect("google");
    await vi.advanceTimersByTimeAsync(10000);
    expect(fc.mock.callsOf("calendar_oauth_poll")).toHaveLength(2);
    expect([s.connectStatus, s.connectError]).toEqual(["waiting", null]);
    s.cancelConnect();
  });

  it("times out instead of polling once the lifetime has passed", async () => {
    vi.useFakeTimers();
    fc.mock
      .handle("calendar_oauth_start", () => ({ ...start, expires_in: 12 }))
      .handle("calendar_oauth_poll", () => ({ status: "authorization_pending" }));
    const s = store();
    await s.connect("google");
    for (let i = 0; i < 3; i++) {
      now += 5000;
      await vi.advanceTimersByTimeAsync(5000);
    }
    await until(() => s.connectStatus === "idle");
    expect(fc.mock.callsOf("calendar_oauth_poll")).toHaveLength(2);
    expect(s.connectError).toBe("Sign-in timed out. Try again.");
  });

  it("cancelling while a poll is in flight: its answer changes nothing", async () => {
    vi.useFakeTimers();
    let answer!: (v: unknown) => void;
    fc.mock
      .handle("calendar_oauth_start", () => start)
      .handle("calendar_oauth_poll", () => new Promise((r) => (answer = r)));
    const s = store();
    await s.connect("google");
    await vi.advanceTimersByTimeAsync(5000);
    await until(() => answer !== undefined);
    s.cancelConnect();
    answer({ status: "denied" });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.connectStatus).toBe("idle");
    expect(s.connectError).toBeNull();
    expect(s.lastConnectProvider).toBeNull();
    expect(fc.mock.callsOf("calendar_list_accounts")).toHaveLength(0);
  });

  it("a second connect while one runs is refused", async () => {
    fc.mock.handle("calendar_oauth_start", () => new Promise(() => {}));
    const s = store();
    void s.connect("google");
    await s.connect("microsoft");
    expect(s.connectProvider).toBe("google");
    expect(fc.mock.callsOf("calendar_oauth_start")).toHaveLength(1);
  });
});
