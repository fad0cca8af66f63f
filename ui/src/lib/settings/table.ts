// Every user setting the interface keeps in the core's settings table, in the
// order `init` reads them: its key, how a stored text becomes the field's value
// (`undefined` keeps the field as it is), the default, the store's setter and
// the event that announces a change. The store builds its fields and setters
// from this table, so a key is named here and nowhere else.
import {
  normalizeHm,
  parseDailyTargetHours,
  parseFlag,
  parseIntChoice,
  parseNonEmptyText,
  parseNumberChoice,
  parseStatusList,
  parseTextChoice,
  parseTimeOfDay,
  parseWeekdays,
  roundDailyTarget,
} from "./parse";

export type Theme = "system" | "light" | "dark";
export type BreakdownMode = "day" | "recent";
export type BreakdownSort = "duration" | "entries";

export interface SettingsChangedPayload {
  refreshTasks?: boolean;
  refreshReminder?: boolean;
  refreshIdle?: boolean;
  refreshCalendar?: boolean;
}

export const SNOOZE_CHOICES = [15, 30, 60] as const;
export const IDLE_THRESHOLD_CHOICES = [5, 10, 15, 30, 60] as const;
export const STALE_HOURS_CHOICES = [6, 12, 24, 48, 72] as const;
export const BREAKDOWN_LIMIT_CHOICES = [3, 5, 10, 15] as const;
export const BREAKDOWN_PERIOD_CHOICES = [2, 5, 9, 14, 30] as const;

// What a setter announces after its write: "settings-changed" with a payload,
// the tray flags, the theme text, or nothing.
export type Announce = SettingsChangedPayload | "tray-settings-changed" | "theme-changed" | null;

const CHANGED: SettingsChangedPayload = {};
const REMINDER: SettingsChangedPayload = { refreshReminder: true };
const IDLE: SettingsChangedPayload = { refreshIdle: true };

// Loading steps that may also run alone (`loadAutoPushStaleSettings`, ...).
export type LoadGroup = "autoPushStale" | "jiraAdjustEstimate" | "hotkeys" | "workingHours";

export interface Setting<T, S extends string = never> {
  key: string;
  parse: (stored: string | null) => T | undefined;
  default: T;
  // The setter that writes the key; none for keys only read here.
  setter?: S;
  // What the setter does with its argument first: the value to store, or
  // null to do nothing at all.
  accept?: (value: T) => T | null;
  event: Announce;
  group?: LoadGroup;
}

function setting<T, S extends string = never>(row: Setting<T, S>): Setting<T, S> {
  return row;
}

const flag = <S extends string>(
  key: string,
  fallback: boolean,
  setter: S | undefined,
  event: Announce,
  group?: LoadGroup,
) => setting<boolean, S>({ key, parse: parseFlag, default: fallback, setter, event, group });
const statuses = <S extends string>(key: string, fallback: string[], setter: S, event: Announce) =>
  setting<string[], S>({ key, parse: parseStatusList, default: fallback, setter, event });
const intChoice = <S extends string>(
  key: string,
  choices: readonly number[],
  fallback: number,
  setter: S,
  event: Announce,
  group?: LoadGroup,
) => setting<number, S>({ key, parse: (v) => parseIntChoice(v, choices), default: fallback, setter, event, group });
const numberChoice = <S extends string>(key: string, choices: readonly number[], fallback: number, setter: S) =>
  setting<number, S>({
    key,
    parse: (v) => parseNumberChoice(v, choices),
    default: fallback,
    setter,
    accept: (v) => (choices.includes(v) ? v : null),
    event: null,
  });
const timeOfDay = <S extends string>(key: string, fallback: string, setter: S) =>
  setting<string, S>({
    key,
    parse: parseTimeOfDay,
    default: fallback,
    setter,
    accept: normalizeHm,
    event: CHANGED,
    group: "workingHours",
  });
// The stored text, or null when it is absent or empty (the core writes these).
const accelerator = (key: string) =>
  setting<string | null>({ key, parse: (v) => (v ? v : null), default: null, event: null, group: "hotkeys" });
const userText = (key: string) => setting<string | null>({ key, parse: parseNonEmptyText, default: null, event: null });

export const SETTINGS = {
  hiddenStatuses: statuses("hidden_statuses", ["Done", "Canceled"], "saveHiddenStatuses", CHANGED),
  showTrayTitle: flag("show_tray_title", false, "toggleTrayTitle", "tray-settings-changed"),
  showTrayTime: flag("show_tray_time", true, "toggleTrayTime", "tray-settings-changed"),
  showTraySeconds: flag("show_tray_seconds", true, "toggleTraySeconds", "tray-settings-changed"),
  showTrayIssueKey: flag("show_tray_issue_key", true, "toggleTrayIssueKey", "tray-settings-changed"),
  showStatusFilter: flag("show_status_filter", true, "toggleStatusFilter", CHANGED),
  // Only the exact "true" counts; an absent key means not dismissed.
  calendarHintDismissed: setting<boolean>({
    key: "calendar_hint_dismissed",
    parse: (v) => v === "true",
    default: false,
    event: CHANGED,
  }),
  // The calendar's meeting filters and default issue: read and written by the
  // calendar store itself (each window has its own), so the settings store
  // only names them here.
  calendarHideAllDay: setting<string | null>({
    key: "calendar_hide_all_day",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  calendarHideDeclined: setting<string | null>({
    key: "calendar_hide_declined",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  calendarHideFree: setting<string | null>({ key: "calendar_hide_free", parse: (v) => v, default: null, event: null }),
  calendarShowTentative: setting<string | null>({
    key: "calendar_show_tentative",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  calendarMinMinutes: setting<string | null>({
    key: "calendar_min_minutes",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  calendarDefaultIssueKey: setting<string | null>({
    key: "calendar_default_issue_key",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  calendarDefaultIssueWorkspace: setting<string | null>({
    key: "calendar_default_issue_workspace",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  // The recent-work panel's last view and preview switch: read and written by
  // the panel itself when it starts and when the user changes them.
  recentWorkViewMode: setting<string | null>({
    key: "recent_work_view_mode",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  recentWorkPreviewAll: setting<string | null>({
    key: "recent_work_preview_all",
    parse: (v) => v,
    default: null,
    event: null,
  }),
  // Only "light" and "dark" are taken from the table.
  theme: setting<Theme, "saveTheme">({
    key: "theme",
    parse: (v) => parseTextChoice(v, ["light", "dark"] as const),
    default: "system",
    setter: "saveTheme",
    event: "theme-changed",
  }),

  reminderEnabled: flag("reminder_enabled", true, "toggleReminder", REMINDER),
  reminderSnoozeMinutes: intChoice("reminder_snooze_minutes", SNOOZE_CHOICES, 30, "setSnoozeInterval", REMINDER),
  autoStopStatuses: statuses("auto_stop_statuses", ["Done"], "saveAutoStopStatuses", REMINDER),
  autostartEnabled: flag("autostart_enabled", true, "toggleAutostart", REMINDER),
  autostartStatuses: statuses("autostart_statuses", ["In Progress", "Testing"], "saveAutostartStatuses", REMINDER),
  periodicReminderEnabled: flag("periodic_reminder_enabled", false, "togglePeriodicReminder", REMINDER),
  periodicReminderMinutes: intChoice(
    "periodic_reminder_minutes",
    SNOOZE_CHOICES,
    30,
    "setPeriodicReminderInterval",
    REMINDER,
  ),

  idleDetectionEnabled: flag("idle_detection_enabled", true, "toggleIdleDetection", IDLE),
  idleThresholdMinutes: intChoice("idle_threshold_minutes", IDLE_THRESHOLD_CHOICES, 15, "setIdleThreshold", IDLE),
  autoPushOnStop: flag("auto_push_on_stop", false, "toggleAutoPushOnStop", CHANGED),

  autoPushStaleEnabled: flag("auto_push_stale_enabled", true, "toggleAutoPushStale", CHANGED, "autoPushStale"),
  autoPushStaleHours: intChoice(
    "auto_push_stale_hours",
    STALE_HOURS_CHOICES,
    48,
    "setAutoPushStaleHours",
    CHANGED,
    "autoPushStale",
  ),
  autoPushStaleNotify: flag("auto_push_stale_notify", true, "toggleAutoPushStaleNotify", CHANGED, "autoPushStale"),
  jiraAdjustEstimate: flag("jira_adjust_estimate", true, "setJiraAdjustEstimate", CHANGED, "jiraAdjustEstimate"),

  hotkeyToggleWindow: accelerator("hotkey_toggle_window"),
  hotkeyToggleTimer: accelerator("hotkey_toggle_timer"),

  workingHoursEnabled: flag("working_hours_enabled", true, "toggleWorkingHours", CHANGED, "workingHours"),
  workingHoursStart: timeOfDay("working_hours_start", "09:00", "setWorkingHoursStart"),
  workingHoursEnd: timeOfDay("working_hours_end", "18:00", "setWorkingHoursEnd"),
  // Written by `toggleWorkingHoursDay`, which keeps the writes in call order.
  workingHoursDays: setting<number[]>({
    key: "working_hours_days",
    parse: parseWeekdays,
    default: [1, 2, 3, 4, 5],
    event: CHANGED,
    group: "workingHours",
  }),
  workingHoursNotifyNoTracking: flag(
    "working_hours_notify_no_tracking",
    true,
    "toggleWorkingHoursNotifyNoTracking",
    CHANGED,
    "workingHours",
  ),
  workingHoursNoTrackingIntervalMinutes: intChoice(
    "working_hours_no_tracking_interval",
    SNOOZE_CHOICES,
    30,
    "setWorkingHoursNoTrackingInterval",
    CHANGED,
    "workingHours",
  ),
  workingHoursNotifyTargetReached: flag(
    "working_hours_notify_target_reached",
    true,
    "toggleWorkingHoursNotifyTargetReached",
    CHANGED,
    "workingHours",
  ),
  workingHoursNotifyTargetMissed: flag(
    "working_hours_notify_target_missed",
    true,
    "toggleWorkingHoursNotifyTargetMissed",
    CHANGED,
    "workingHours",
  ),

  autoTransitionOnStartEnabled: flag("auto_transition_on_start_enabled", false, "toggleAutoTransitionOnStart", CHANGED),
  autoTransitionOnStartStatuses: statuses(
    "auto_transition_on_start_statuses",
    ["In Progress"],
    "saveAutoTransitionOnStartStatuses",
    CHANGED,
  ),
  autoTransitionOnStopEnabled: flag("auto_transition_on_stop_enabled", false, "toggleAutoTransitionOnStop", CHANGED),
  autoTransitionOnStopStatuses: statuses(
    "auto_transition_on_stop_statuses",
    ["To Do"],
    "saveAutoTransitionOnStopStatuses",
    CHANGED,
  ),

  // Rounded to the half hour within 0.5..24; a value that is not a number
  // would be stored as "NaN" and refused by every later load: it is ignored.
  dailyTargetHours: setting<number, "setDailyTargetHours">({
    key: "daily_target_hours",
    parse: parseDailyTargetHours,
    default: 8,
    setter: "setDailyTargetHours",
    accept: (h) => (Number.isFinite(h) ? roundDailyTarget(h) : null),
    event: CHANGED,
  }),
  showWorklogBreakdown: flag("show_worklog_breakdown", true, "toggleWorklogBreakdown", CHANGED),
  breakdownMode: setting<BreakdownMode, "setBreakdownMode">({
    key: "breakdown_mode",
    parse: (v) => parseTextChoice(v, ["day", "recent"] as const),
    default: "day",
    setter: "setBreakdownMode",
    event: null,
  }),
  breakdownSort: setting<BreakdownSort, "setBreakdownSort">({
    key: "breakdown_sort",
    parse: (v) => parseTextChoice(v, ["duration", "entries"] as const),
    default: "duration",
    setter: "setBreakdownSort",
    event: null,
  }),
  breakdownLimit: numberChoice("breakdown_limit", BREAKDOWN_LIMIT_CHOICES, 10, "setBreakdownLimit"),
  breakdownPeriodDays: numberChoice("breakdown_period_days", BREAKDOWN_PERIOD_CHOICES, 30, "setBreakdownPeriodDays"),

  // The days of the working-hours notifier's last target notices, so that
  // each comes at most once a day, also across restarts.
  workingHoursTargetNotifiedDate: setting<string | null, "setWorkingHoursTargetNotifiedDate">({
    key: "working_hours_target_notified_date",
    parse: parseNonEmptyText,
    default: null,
    setter: "setWorkingHoursTargetNotifiedDate",
    event: null,
  }),
  workingHoursMissedNotifiedDate: setting<string | null, "setWorkingHoursMissedNotifiedDate">({
    key: "working_hours_missed_notified_date",
    parse: parseNonEmptyText,
    default: null,
    setter: "setWorkingHoursMissedNotifiedDate",
    event: null,
  }),

  // The connected Jira user, written by the connection operations.
  avatarUrl: userText("jira_avatar_url"),
  jiraAccountId: userText("jira_account_id"),
  userName: setting<string>({ key: "jira_user_name", parse: parseNonEmptyText, default: "", event: null }),
};

// Keys that a feature's store reads and writes by itself, outside the
// settings store's fields and its start-up reads.
export const STORE_KEYS = {
  // The task list: pinned issue keys (a JSON list), the sort mode, and the
  // status order of the "status" sort (a JSON list).
  pinnedIssues: "pinned_issues",
  taskSortMode: "task_sort_mode",
  statusSortOrder: "status_sort_order",
  // The saved JQL filters (a JSON list) and the active one's id, kept by the
  // settings store; the single filter of older versions they are first made from.
  savedJqlFilters: "saved_jql_filters",
  activeJqlFilterId: "active_jql_filter_id",
  legacyJqlFilter: "jql_filter",
  // The team statistics window's expected hours, weekend and estimate choices.
  teamStatsHoursPerWeekday: "team_stats_expected_hours_per_weekday",
  teamStatsTrackWeekends: "team_stats_track_weekends",
  teamStatsIncludeEstimates: "team_stats_include_estimates",
} as const;

export type SettingsTable = typeof SETTINGS;
export type SettingField = keyof SettingsTable;
type ValueOf<R> = R extends Setting<infer T, string> ? T : never;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type SetterOf<R> = R extends Setting<any, infer S> ? S : never;

// The typed fields and the generated setters of the store.
export type SettingValues = { [F in SettingField]: ValueOf<SettingsTable[F]> };
export type SettingSetters = {
  [F in SettingField as SetterOf<SettingsTable[F]>]: (value: ValueOf<SettingsTable[F]>) => Promise<void>;
};

export const SETTING_FIELDS = Object.keys(SETTINGS) as SettingField[];

export function settingDefaults(): SettingValues {
  const values = {} as Record<SettingField, unknown>;
  for (const field of SETTING_FIELDS) {
    const d = SETTINGS[field].default;
    values[field] = Array.isArray(d) ? [...d] : d;
  }
  return values as SettingValues;
}

// The stored form: texts as they are, everything else as JSON ("true", "7.5", "[1,2]").
export function storedForm(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}
