import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, rejectionOf, type FakeCore } from "../../test/fakeCore";
import { SETTINGS } from "../../lib/settings/table";
import { SettingsStoreImpl } from "./settingsStore.svelte";
import { CoreError } from "../../lib/errors";

const LOCKED = new CoreError("database_busy", "database is locked");

let core: FakeCore;

beforeEach(() => {
  document.documentElement.removeAttribute("data-theme");
});

afterEach(() => {
  core?.mock.uninstall();
  vi.restoreAllMocks();
});

// A stored filter list, so that init doesn't create the first filter.
const FILTERS = JSON.stringify([
  { id: "f1", name: "Mine", jql: "assignee = currentUser()" },
  { id: "f2", name: "Team", jql: "project = T" },
]);

async function loaded(table: Record<string, string> = {}): Promise<SettingsStoreImpl> {
  core = fakeCore({ saved_jql_filters: FILTERS, active_jql_filter_id: "f1", ...table });
  const store = new SettingsStoreImpl();
  await store.init();
  return store;
}

describe("SettingsStore.init", () => {
  it("starts with the defaults when nothing is stored", async () => {
    const store = await loaded();
    expect({
      hiddenStatuses: store.hiddenStatuses,
      theme: store.theme,
      reminderSnoozeMinutes: store.reminderSnoozeMinutes,
      workingHours: [store.workingHoursStart, store.workingHoursEnd, store.workingHoursDays],
      dailyTargetHours: store.dailyTargetHours,
      autostartStatuses: store.autostartStatuses,
      hotkeys: [store.hotkeyToggleWindow, store.hotkeyToggleTimer],
      launchAtLogin: store.launchAtLogin,
      isConnected: store.isConnected,
      jqlFilter: store.jqlFilter,
    }).toEqual({
      hiddenStatuses: ["Done", "Canceled"],
      theme: "system",
      reminderSnoozeMinutes: 30,
      workingHours: ["09:00", "18:00", [1, 2, 3, 4, 5]],
      dailyTargetHours: 8,
      autostartStatuses: ["In Progress", "Testing"],
      hotkeys: [null, null],
      launchAtLogin: false,
      isConnected: false,
      jqlFilter: "assignee = currentUser()",
    });
  });

  it.each([
    ["hidden_statuses", "[]", "hiddenStatuses", []],
    ["hidden_statuses", "not json", "hiddenStatuses", ["Done", "Canceled"]],
    ["auto_stop_statuses", '[" Done ","done",3,"Testing"]', "autoStopStatuses", ["Done", "Testing"]],
    ["reminder_snooze_minutes", "45", "reminderSnoozeMinutes", 30],
    ["reminder_snooze_minutes", "15abc", "reminderSnoozeMinutes", 15],
    ["idle_threshold_minutes", "20", "idleThresholdMinutes", 15],
    ["idle_threshold_minutes", "5", "idleThresholdMinutes", 5],
    ["daily_target_hours", "0", "dailyTargetHours", 8],
    ["daily_target_hours", "24.5", "dailyTargetHours", 8],
    ["daily_target_hours", "7.5", "dailyTargetHours", 7.5],
    ["working_hours_start", "9:00", "workingHoursStart", "09:00"],
    ["working_hours_end", "17:30", "workingHoursEnd", "17:30"],
    ["working_hours_days", "[5,1,1,9,3]", "workingHoursDays", [1, 3, 5]],
    ["breakdown_limit", "7", "breakdownLimit", 10],
    ["breakdown_limit", "15", "breakdownLimit", 15],
    ["breakdown_period_days", "9", "breakdownPeriodDays", 9],
    ["breakdown_mode", "recent", "breakdownMode", "recent"],
    ["breakdown_sort", "count", "breakdownSort", "duration"],
    ["auto_push_on_stop", "yes", "autoPushOnStop", true],
    ["auto_push_on_stop", "false", "autoPushOnStop", false],
    ["show_tray_time", "false", "showTrayTime", false],
    ["calendar_hint_dismissed", "TRUE", "calendarHintDismissed", false],
    ["calendar_hint_dismissed", "true", "calendarHintDismissed", true],
    ["auto_push_stale_hours", "72", "autoPushStaleHours", 72],
    ["working_hours_no_tracking_interval", "60", "workingHoursNoTrackingIntervalMinutes", 60],
    ["hotkey_toggle_timer", "Ctrl+Alt+T", "hotkeyToggleTimer", "Ctrl+Alt+T"],
    ["hotkey_toggle_window", "", "hotkeyToggleWindow", null],
    ["jira_user_name", "Ada", "userName", "Ada"],
    ["jira_avatar_url", "", "avatarUrl", null],
    ["theme", "dark", "theme", "dark"],
    ["theme", "sepia", "theme", "system"],
  ])("%s stored as %j loads %s as %j", async (key, value, field, want) => {
    const store = await loaded({ [key]: value });
    expect(store[field as keyof SettingsStoreImpl]).toEqual(want);
  });

  it("reads every key of the table once, besides the filters", async () => {
    await loaded();
    const keys = Object.values(SETTINGS).map((row) => row.key);
    expect([...core.reads()].sort()).toEqual(["active_jql_filter_id", "saved_jql_filters", ...keys].sort());
    const others = core.mock.calls.map((c) => c.cmd).filter((c) => c !== "settings_get");
    expect(others).toEqual(["settings_load_jira_config", "global_shortcuts_status", "autostart_is_enabled"]);
  });

  it("stops at a failed read: earlier keys are taken, later ones keep their values", async () => {
    core = fakeCore({
      saved_jql_filters: FILTERS,
      active_jql_filter_id: "f1",
      show_tray_title: "true",
      reminder_enabled: "false",
    });
    core.mock.handle("settings_get", (a) => {
      if (a.key === "theme") throw LOCKED;
      return core.table.get(String(a.key)) ?? null;
    });
    const store = new SettingsStoreImpl();
    expect(await rejectionOf(store.init())).toEqual(LOCKED);
    expect([store.showTrayTitle, store.reminderEnabled]).toEqual([true, true]);
  });

  it("keeps values it already holds for keys that were never written", async () => {
    const store = await loaded();
    store.reminderSnoozeMinutes = 60;
    store.theme = "dark";
    await store.init();
    expect([store.reminderSnoozeMinutes, store.theme]).toEqual([60, "dark"]);
  });

  it.each([
    [
      "no connection",
      null,
      { isConnected: false, jiraAuthType: "api_token", jiraBaseUrl: "", oauthNeedsReauth: false },
    ],
    [
      "an API token",
      {
        jira_base_url: "https://acme.atlassian.net",
        jira_email: "a@b.c",
        jira_auth_type: "api_token",
        jira_api_token: "***",
      },
      {
        isConnected: true,
        jiraAuthType: "api_token",
        jiraBaseUrl: "https://acme.atlassian.net",
        oauthNeedsReauth: false,
      },
    ],
    [
      "OAuth needing a new sign-in",
      {
        jira_base_url: "https://api.atlassian.com/ex/jira/c1",
        jira_site_url: "https://acme.atlassian.net",
        jira_auth_type: "oauth",
        jira_oauth_token: "***",
        jira_oauth_needs_reauth: "true",
      },
      {
        isConnected: true,
        jiraAuthType: "oauth",
        jiraBaseUrl: "https://api.atlassian.com/ex/jira/c1",
        oauthNeedsReauth: true,
      },
    ],
    [
      "an address without a secret",
      { jira_base_url: "https://acme.atlassian.net", jira_auth_type: "Oauth" },
      {
        isConnected: false,
        jiraAuthType: "api_token",
        jiraBaseUrl: "https://acme.atlassian.net",
        oauthNeedsReauth: false,
      },
    ],
  ])("loads %s", async (_name, config, want) => {
    core = fakeCore({ saved_jql_filters: FILTERS });
    core.mock
      .handle("settings_load_jira_config", () => config)
      .handle("jira_get_myself", () => {
        throw "offline";
      });
    const store = new SettingsStoreImpl();
    await store.init();
    expect({
      isConnected: store.isConnected,
      jiraAuthType: store.jiraAuthType,
      jiraBaseUrl: store.jiraBaseUrl,
      oauthNeedsReauth: store.oauthNeedsReauth,
    }).toEqual(want);
    // The user refresh starts only with a connection.
    expect(core.mock.callsOf("jira_get_myself").length).toBe(want.isConnected ? 1 : 0);
  });

  it("looks the site up for a gateway connection without a site address", async () => {
    core = fakeCore({ saved_jql_filters: FILTERS });
    core.mock
      .handle("settings_load_jira_config", () => ({
        jira_base_url: "https://api.atlassian.com/ex/jira/c1",
        jira_auth_type: "oauth",
        jira_oauth_token: "***",
      }))
      .handle("jira_resolve_site_url", () => "https://acme.atlassian.net")
      .handle("jira_get_myself", () => ({ accountId: "u1", displayName: "Ada" }));
    const store = new SettingsStoreImpl();
    await store.init();
    await vi.waitFor(() => expect(store.jiraSiteUrl).toBe("https://acme.atlassian.net"));
    expect([store.workspaceId, store.jiraBrowseBaseUrl]).toEqual([
      "https://acme.atlassian.net",
      "https://acme.atlassian.net",
    ]);
  });

  it("a probe of launch at login that fails is only logged", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    core = fakeCore({ saved_jql_filters: FILTERS });
    core.mock.handle("autostart_is_enabled", () => {
      throw "no home";
    });
    const store = new SettingsStoreImpl();
    await store.init();
    expect(store.launchAtLogin).toBeNull();
    expect(log).toHaveBeenCalledWith("autostart probe failed:", new CoreError("internal", "no home"));
  });
});

describe("task filters at start", () => {
  it.each([
    ["nothing stored, no legacy filter", {}, "assignee = currentUser() ORDER BY updated DESC", false],
    ["nothing stored, a legacy filter", { jql_filter: "project = OLD " }, "project = OLD ", false],
    ["a blank legacy filter", { jql_filter: "   " }, "assignee = currentUser() ORDER BY updated DESC", false],
    ["a damaged list", { saved_jql_filters: "[{oops", jql_filter: "project = OLD" }, "project = OLD", true],
  ])("%s: makes the first filter", async (_name, table, jql, warned) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    core = fakeCore(table);
    const store = new SettingsStoreImpl();
    await store.loadJqlFilters();
    expect(store.savedJqlFilters).toHaveLength(1);
    const [first] = store.savedJqlFilters;
    expect([first.name, first.jql, store.activeJqlFilterId]).toEqual(["My tasks", jql, first.id]);
    expect(first.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(core.writes()).toEqual([
      ["saved_jql_filters", JSON.stringify([{ id: first.id, name: "My tasks", jql }])],
      ["active_jql_filter_id", first.id],
    ]);
    expect(core.table.get("jql_filter")).toBe((table as Record<string, string>).jql_filter);
    expect(core.events()).toEqual([]);
    expect(warn.mock.calls.length > 0).toBe(warned);
  });

  it("replaces an active id that names no filter and writes it back", async () => {
    core = fakeCore({ saved_jql_filters: FILTERS, active_jql_filter_id: "gone" });
    const store = new SettingsStoreImpl();
    await store.loadJqlFilters();
    expect(store.activeJqlFilterId).toBe("f1");
    expect(core.writes()).toEqual([["active_jql_filter_id", "f1"]]);
  });
});

describe("setters", () => {
  type Case = [string, (s: SettingsStoreImpl) => Promise<unknown>, string, string, [string, unknown] | null];
  const changed = (p: object = {}): [string, unknown] => ["settings-changed", p];
  const tray = (showTitle: boolean): [string, unknown] => [
    "tray-settings-changed",
    { showTitle, showIssueKey: true, showTime: true, showSeconds: true },
  ];
  const cases: Case[] = [
    ["saveTheme", (s) => s.saveTheme("dark"), "theme", "dark", ["theme-changed", "dark"]],
    ["saveHiddenStatuses", (s) => s.saveHiddenStatuses(["Done"]), "hidden_statuses", '["Done"]', changed()],
    ["toggleTrayTitle", (s) => s.toggleTrayTitle(true), "show_tray_title", "true", tray(true)],
    ["toggleStatusFilter", (s) => s.toggleStatusFilter(false), "show_status_filter", "false", changed()],
    ["dismissCalendarHint", (s) => s.dismissCalendarHint(), "calendar_hint_dismissed", "true", changed()],
    ["toggleReminder", (s) => s.toggleReminder(false), "reminder_enabled", "false", changed({ refreshReminder: true })],
    [
      "setSnoozeInterval",
      (s) => s.setSnoozeInterval(45),
      "reminder_snooze_minutes",
      "45",
      changed({ refreshReminder: true }),
    ],
    [
      "saveAutostartStatuses",
      (s) => s.saveAutostartStatuses(["In Review"]),
      "autostart_statuses",
      '["In Review"]',
      changed({ refreshReminder: true }),
    ],
    [
      "setPeriodicReminderInterval",
      (s) => s.setPeriodicReminderInterval(60),
      "periodic_reminder_minutes",
      "60",
      changed({ refreshReminder: true }),
    ],
    [
      "toggleIdleDetection",
      (s) => s.toggleIdleDetection(false),
      "idle_detection_enabled",
      "false",
      changed({ refreshIdle: true }),
    ],
    ["setIdleThreshold", (s) => s.setIdleThreshold(30), "idle_threshold_minutes", "30", changed({ refreshIdle: true })],
    ["toggleWorkingHours", (s) => s.toggleWorkingHours(false), "working_hours_enabled", "false", changed()],
    ["setWorkingHoursStart", (s) => s.setWorkingHoursStart(" 9:00 "), "working_hours_start", "09:00", changed()],
    ["setWorkingHoursEnd", (s) => s.setWorkingHoursEnd("17:45"), "working_hours_end", "17:45", changed()],
    [
      "setWorkingHoursNoTrackingInterval",
      (s) => s.setWorkingHoursNoTrackingInterval(15),
      "working_hours_no_tracking_interval",
      "15",
      changed(),
    ],
    ["toggleAutoPushOnStop", (s) => s.toggleAutoPushOnStop(true), "auto_push_on_stop", "true", changed()],
    ["setJiraAdjustEstimate", (s) => s.setJiraAdjustEstimate(false), "jira_adjust_estimate", "false", changed()],
    ["setAutoPushStaleHours", (s) => s.setAutoPushStaleHours(24), "auto_push_stale_hours", "24", changed()],
    [
      "saveAutoTransitionOnStopStatuses",
      (s) => s.saveAutoTransitionOnStopStatuses(["Backlog"]),
      "auto_transition_on_stop_statuses",
      '["Backlog"]',
      changed(),
    ],
    ["setDailyTargetHours 7.3", (s) => s.setDailyTargetHours(7.3), "daily_target_hours", "7.5", changed()],
    ["setDailyTargetHours 7.25", (s) => s.setDailyTargetHours(7.25), "daily_target_hours", "7.5", changed()],
    ["setDailyTargetHours 0.1", (s) => s.setDailyTargetHours(0.1), "daily_target_hours", "0.5", changed()],
    ["setDailyTargetHours 30", (s) => s.setDailyTargetHours(30), "daily_target_hours", "24", changed()],
    ["setDailyTargetHours 8", (s) => s.setDailyTargetHours(8), "daily_target_hours", "8", changed()],
    ["toggleWorklogBreakdown", (s) => s.toggleWorklogBreakdown(false), "show_worklog_breakdown", "false", changed()],
    ["setBreakdownMode", (s) => s.setBreakdownMode("recent"), "breakdown_mode", "recent", null],
    ["setBreakdownSort", (s) => s.setBreakdownSort("entries"), "breakdown_sort", "entries", null],
    ["setBreakdownLimit", (s) => s.setBreakdownLimit(15), "breakdown_limit", "15", null],
    ["setBreakdownPeriodDays", (s) => s.setBreakdownPeriodDays(2), "breakdown_period_days", "2", null],
  ];

  it.each(cases)("%s writes %s = %j and then announces it", async (_name, call, key, value, event) => {
    core = fakeCore();
    const store = new SettingsStoreImpl();
    await call(store);
    expect(core.writes()).toEqual([[key, value]]);
    expect(core.events()).toEqual(event ? [event] : []);
    // The write comes before the announcement.
    const order = core.mock.calls.map((c) => c.cmd);
    expect(order.indexOf("settings_set")).toBe(0);
  });

  it.each([
    ["setWorkingHoursStart with an hour of 24", (s: SettingsStoreImpl) => s.setWorkingHoursStart("24:00")],
    ["setWorkingHoursEnd with a one-digit minute", (s: SettingsStoreImpl) => s.setWorkingHoursEnd("18:5")],
    ["setBreakdownLimit with 7", (s: SettingsStoreImpl) => s.setBreakdownLimit(7)],
    ["setBreakdownPeriodDays with 10", (s: SettingsStoreImpl) => s.setBreakdownPeriodDays(10)],
    ["setDailyTargetHours with NaN", (s: SettingsStoreImpl) => s.setDailyTargetHours(Number.NaN)],
  ])("%s does nothing at all", async (_name, call) => {
    core = fakeCore();
    const store = new SettingsStoreImpl();
    const fields = (s: SettingsStoreImpl) => [
      s.workingHoursStart,
      s.workingHoursEnd,
      s.breakdownLimit,
      s.breakdownPeriodDays,
      s.dailyTargetHours,
    ];
    const before = fields(store);
    await call(store);
    expect(core.mock.calls).toEqual([]);
    expect(fields(store)).toEqual(before);
  });

  it("a failed write keeps the new value, sends nothing and fails with the core's text", async () => {
    core = fakeCore();
    core.mock.handle("settings_set", () => {
      throw LOCKED;
    });
    const store = new SettingsStoreImpl();
    expect(await rejectionOf(store.toggleReminder(false))).toEqual(LOCKED);
    expect(store.reminderEnabled).toBe(false);
    expect(core.events()).toEqual([]);
  });

  it("the tray toggles announce all four flags", async () => {
    core = fakeCore();
    const store = new SettingsStoreImpl();
    await store.toggleTraySeconds(false);
    await store.toggleTrayIssueKey(false);
    await store.toggleTrayTime(false);
    expect(core.events().map(([, p]) => p)).toEqual([
      { showTitle: false, showIssueKey: true, showTime: true, showSeconds: false },
      { showTitle: false, showIssueKey: false, showTime: true, showSeconds: false },
      { showTitle: false, showIssueKey: false, showTime: false, showSeconds: false },
    ]);
  });
});

describe("theme", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", null],
  ] as const)("%s sets data-theme to %j in this window at once", async (theme, attribute) => {
    core = fakeCore();
    document.documentElement.setAttribute("data-theme", "light");
    const store = new SettingsStoreImpl();
    const saving = store.saveTheme(theme);
    expect(document.documentElement.getAttribute("data-theme")).toBe(attribute);
    await saving;
    expect(core.table.get("theme")).toBe(theme);
  });
});

describe("working days", () => {
  it("writes each toggle in call order, and a failed write doesn't break the chain", async () => {
    core = fakeCore();
    let first = true;
    const landed: string[] = [];
    core.mock.handle("settings_set", async (a) => {
      await new Promise((r) => setTimeout(r, first ? 20 : 0));
      if (first) {
        first = false;
        throw LOCKED;
      }
      landed.push(String(a.value));
      return null;
    });
    const store = new SettingsStoreImpl();
    const a = store.toggleWorkingHoursDay(5);
    const b = store.toggleWorkingHoursDay(6);
    const c = store.toggleWorkingHoursDay(1);
    expect(await rejectionOf(a)).toEqual(LOCKED);
    await b;
    await c;
    expect(landed).toEqual(["[1,2,3,4,6]", "[2,3,4,6]"]);
    expect(store.workingHoursDays).toEqual([2, 3, 4, 6]);
    expect(core.events()).toEqual([
      ["settings-changed", {}],
      ["settings-changed", {}],
    ]);
  });
});

describe("task filter operations", () => {
  it("add, choose, update and remove filters, keeping one at least", async () => {
    const store = await loaded();
    const startEvents = core.events().length;
    const writes = () => core.writes().slice(-2);

    expect(await rejectionOf(store.addJqlFilter("   ", "x"))).toBe("Filter name cannot be empty.");
    const added = await store.addJqlFilter("  Bugs ", " type = Bug ");
    expect([added.name, added.jql, store.activeJqlFilterId]).toEqual(["Bugs", " type = Bug ", "f1"]);
    expect(JSON.parse(core.table.get("saved_jql_filters")!).map((f: { id: string }) => f.id)).toEqual([
      "f1",
      "f2",
      added.id,
    ]);

    await store.setActiveJqlFilter("nope");
    await store.setActiveJqlFilter("f2");
    expect([store.activeJqlFilterId, store.jqlFilter]).toEqual(["f2", "project = T"]);

    await store.updateJqlFilter("f2", { jql: "project = TEAM" });
    await store.updateJqlFilter("f1", { name: " Me " });
    await store.updateJqlFilter("unknown", { name: "x" });
    expect(store.savedJqlFilters.map((f) => [f.name, f.jql])).toEqual([
      [" Me ", "assignee = currentUser()"],
      ["Team", "project = TEAM"],
      ["Bugs", " type = Bug "],
    ]);

    // Removing the active filter makes the first remaining one active.
    await store.removeJqlFilter("f2");
    expect(store.activeJqlFilterId).toBe("f1");
    expect(writes()).toEqual([
      ["saved_jql_filters", JSON.stringify(store.savedJqlFilters)],
      ["active_jql_filter_id", "f1"],
    ]);
    await store.removeJqlFilter(added.id);
    expect(await rejectionOf(store.removeJqlFilter("f1"))).toBe("At least one filter must remain.");

    expect(core.events().slice(startEvents)).toEqual([
      ["settings-changed", {}],
      ["settings-changed", { refreshTasks: true }],
      ["settings-changed", { refreshTasks: true }],
      ["settings-changed", {}],
      ["settings-changed", { refreshTasks: true }],
      ["settings-changed", {}],
    ]);
  });

  it("removing the filter the window holds active takes the stored active id instead", async () => {
    const store = await loaded();
    await store.addJqlFilter("Third", "x");
    // Another window chose f2; this one still shows f1.
    core.table.set("active_jql_filter_id", "f2");
    await store.removeJqlFilter("f1");
    expect(store.activeJqlFilterId).toBe("f2");
    expect(core.events().at(-1)).toEqual(["settings-changed", {}]);
  });
});

describe("global shortcuts", () => {
  it("runs shortcut operations one at a time and reloads the status after each change", async () => {
    core = fakeCore();
    const log: string[] = [];
    core.mock
      .handle("set_global_shortcut", async (a) => {
        log.push(`set ${a.action} ${a.accelerator ?? "-"}`);
        await new Promise((r) => setTimeout(r, 10));
        if (a.accelerator === "Ctrl+Q") throw "This shortcut is taken by another app";
        return null;
      })
      .handle("suspend_global_shortcuts", () => {
        log.push("suspend");
        throw "bus gone";
      })
      .handle("resume_global_shortcuts", () => log.push("resume"))
      .handle("global_shortcuts_status", () => {
        log.push("status");
        return { toggle_window: false, toggle_timer: true };
      });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = new SettingsStoreImpl();
    const results = await Promise.allSettled([
      store.setHotkey("toggle_window", "Ctrl+Q"),
      store.suspendHotkeys(),
      store.setHotkey("toggle_timer", "Ctrl+Alt+T"),
      store.resumeHotkeys(),
      store.setHotkey("toggle_window", null),
    ]);
    expect(log).toEqual([
      "set toggle_window Ctrl+Q",
      "status",
      "suspend",
      "set toggle_timer Ctrl+Alt+T",
      "status",
      "resume",
      "status",
      "set toggle_window -",
      "status",
    ]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "fulfilled", "fulfilled", "fulfilled", "fulfilled"]);
    expect((results[0] as PromiseRejectedResult).reason).toEqual(
      new CoreError("internal", "This shortcut is taken by another app"),
    );
    expect([store.hotkeyToggleWindow, store.hotkeyToggleTimer]).toEqual([null, "Ctrl+Alt+T"]);
    expect(store.hotkeyStatus).toEqual({ toggle_window: false, toggle_timer: true });
    expect(error).toHaveBeenCalledWith("Failed to suspend shortcuts:", new CoreError("internal", "bus gone"));
  });
});

describe("launch at login", () => {
  it.each([
    ["turned on", true, null, true, undefined],
    [
      "refused by the core",
      true,
      "Failed to write autostart file",
      false,
      new CoreError("internal", "Failed to write autostart file"),
    ],
  ])("%s: shows what the core reports afterwards", async (_name, wanted, failure, reported, error) => {
    core = fakeCore();
    let enabled = false;
    core.mock
      .handle("autostart_set_enabled", (a) => {
        if (failure) throw failure;
        enabled = a.enabled === true;
        return null;
      })
      .handle("autostart_is_enabled", () => enabled);
    const store = new SettingsStoreImpl();
    store.launchAtLogin = false;
    const result = await store.toggleLaunchAtLogin(wanted).then(
      () => undefined,
      (e) => e,
    );
    expect([store.launchAtLogin, store.launchAtLoginToggling, result]).toEqual([reported, false, error]);
  });

  it("ignores a toggle while one is in flight or the state is unknown", async () => {
    core = fakeCore();
    let release: () => void = () => {};
    core.mock.handle("autostart_set_enabled", () => new Promise<null>((r) => (release = () => r(null))));
    const store = new SettingsStoreImpl();
    await store.toggleLaunchAtLogin(true);
    expect(core.mock.callsOf("autostart_set_enabled")).toEqual([]);

    store.launchAtLogin = false;
    const first = store.toggleLaunchAtLogin(true);
    await store.toggleLaunchAtLogin(false);
    // A probe by init during the change is dropped.
    await store.init();
    release();
    await first;
    expect(core.mock.callsOf("autostart_set_enabled")).toEqual([{ enabled: true }]);
    expect(core.mock.callsOf("autostart_is_enabled")).toHaveLength(1);
  });
});
