// The interface's store of every user setting. Each window holds its own copy:
// `init` fills it from the settings table, every setter writes its key back
// and announces the change to every window by an event so that their copies
// follow. The Jira-connection operations live in jiraConnection.ts.
import { emit, invoke } from "../bridge";
import { firstNonBlank, isGatewayBaseUrl } from "../jira";
import { loadJiraConfig, settingsGet, settingsSet } from "../settings/commands";
import {
  normalizeHm,
  parseDailyTargetHours,
  parseFlag,
  parseIntChoice,
  parseNonEmptyText,
  parseNumberChoice,
  parseSavedJqlFilters,
  parseStatusList,
  parseTextChoice,
  parseTimeOfDay,
  parseWeekdays,
  roundDailyTarget,
  type JqlFilter,
} from "../settings/parse";
import * as jira from "./jiraConnection";
import * as desktop from "../commands/desktop";
import type { HotkeyStatus } from "../commands/desktop";

export type Theme = "system" | "light" | "dark";
export type JiraAuthType = "api_token" | "oauth";
export type OauthStatus = "idle" | "waiting" | "selecting_site" | "connecting";
export type BreakdownMode = "day" | "recent";
export type BreakdownSort = "duration" | "entries";

export interface JiraSite {
  cloud_id: string;
  name: string;
  url: string;
}

export type { HotkeyStatus } from "../commands/desktop";

export interface SettingsChangedPayload {
  refreshTasks?: boolean;
  refreshReminder?: boolean;
  refreshIdle?: boolean;
  refreshCalendar?: boolean;
}

export interface TraySettingsPayload {
  showTitle: boolean;
  showIssueKey: boolean;
  showTime: boolean;
  showSeconds: boolean;
}

export const DEFAULT_JQL = "assignee = currentUser() ORDER BY updated DESC";
export const SNOOZE_CHOICES = [15, 30, 60] as const;
export const IDLE_THRESHOLD_CHOICES = [5, 10, 15, 30, 60] as const;
export const STALE_HOURS_CHOICES = [6, 12, 24, 48, 72] as const;
export const BREAKDOWN_LIMIT_CHOICES = [3, 5, 10, 15] as const;
export const BREAKDOWN_PERIOD_CHOICES = [2, 5, 9, 14, 30] as const;

const CHANGED: SettingsChangedPayload = {};
const REFRESH_TASKS: SettingsChangedPayload = { refreshTasks: true };
const REFRESH_REMINDER: SettingsChangedPayload = { refreshReminder: true };
const REFRESH_IDLE: SettingsChangedPayload = { refreshIdle: true };

const flag = (v: boolean) => (v ? "true" : "false");
const settled = (): Promise<void> => Promise.resolve();

export class SettingsStoreImpl {
  // Jira connection, as this window sees it.
  jiraBaseUrl = $state("");
  jiraSiteUrl = $state("");
  jiraEmail = $state("");
  jiraAuthType = $state<JiraAuthType>("api_token");
  isConnected = $state(false);
  oauthNeedsReauth = $state(false);
  userName = $state("");
  avatarUrl = $state<string | null>(null);
  jiraAccountId = $state<string | null>(null);
  oauthStatus = $state<OauthStatus>("idle");
  oauthSites = $state<JiraSite[]>([]);
  oauthError = $state<string | null>(null);
  oauthPollTimer: ReturnType<typeof setTimeout> | null = null;
  oauthGeneration = 0;

  // Task list.
  savedJqlFilters = $state<JqlFilter[]>([]);
  activeJqlFilterId = $state("");
  hiddenStatuses = $state<string[]>(["Done", "Canceled"]);
  showStatusFilter = $state(true);

  // Tray label.
  showTrayTitle = $state(false);
  showTrayTime = $state(true);
  showTraySeconds = $state(true);
  showTrayIssueKey = $state(true);

  // Appearance.
  theme = $state<Theme>("system");
  calendarHintDismissed = $state(false);

  // Reminders.
  reminderEnabled = $state(true);
  reminderSnoozeMinutes = $state(30);
  autoStopStatuses = $state<string[]>(["Done"]);
  autostartEnabled = $state(true);
  autostartStatuses = $state<string[]>(["In Progress", "Testing"]);
  periodicReminderEnabled = $state(false);
  periodicReminderMinutes = $state(30);

  // Idle detection.
  idleDetectionEnabled = $state(true);
  idleThresholdMinutes = $state(15);

  // Working hours.
  workingHoursEnabled = $state(true);
  workingHoursStart = $state("09:00");
  workingHoursEnd = $state("18:00");
  workingHoursDays = $state<number[]>([1, 2, 3, 4, 5]);
  workingHoursNotifyNoTracking = $state(true);
  workingHoursNoTrackingIntervalMinutes = $state(30);
  workingHoursNotifyTargetReached = $state(true);
  workingHoursNotifyTargetMissed = $state(true);
  workingHoursDaysWrite: Promise<void> = settled();

  // Pushing to Jira.
  autoPushOnStop = $state(false);
  autoPushStaleEnabled = $state(true);
  autoPushStaleHours = $state(48);
  autoPushStaleNotify = $state(true);
  jiraAdjustEstimate = $state(true);

  // Automatic status transitions.
  autoTransitionOnStartEnabled = $state(false);
  autoTransitionOnStartStatuses = $state<string[]>(["In Progress"]);
  autoTransitionOnStopEnabled = $state(false);
  autoTransitionOnStopStatuses = $state<string[]>(["To Do"]);

  // Daily target and breakdown.
  dailyTargetHours = $state(8);
  showWorklogBreakdown = $state(true);
  breakdownMode = $state<BreakdownMode>("day");
  breakdownSort = $state<BreakdownSort>("duration");
  breakdownLimit = $state(10);
  breakdownPeriodDays = $state(30);

  // Global shortcuts (their keys are written by the core).
  hotkeyToggleWindow = $state<string | null>(null);
  hotkeyToggleTimer = $state<string | null>(null);
  hotkeyStatus = $state<HotkeyStatus>({ toggle_window: true, toggle_timer: true });
  hotkeyQueue: Promise<unknown> = settled();

  // Launch at login (the core's desktop entry is the truth).
  launchAtLogin = $state<boolean | null>(null);
  launchAtLoginToggling = $state(false);

  // ---- Derived values ----

  get jiraBrowseBaseUrl(): string {
    return firstNonBlank(this.jiraSiteUrl, this.jiraBaseUrl) ?? "";
  }

  get workspaceId(): string {
    return this.jiraSiteUrl !== "" ? this.jiraSiteUrl : this.jiraBaseUrl;
  }

  get activeJqlFilter(): JqlFilter | null {
    return this.savedJqlFilters.find((f) => f.id === this.activeJqlFilterId) ?? this.savedJqlFilters[0] ?? null;
  }

  get jqlFilter(): string {
    return this.activeJqlFilter?.jql ?? DEFAULT_JQL;
  }

  // ---- Loading ----

  async init(): Promise<void> {
    await this.loadConnection();
    await this.loadJqlFilters();

    const read = settingsGet;
    this.hiddenStatuses = parseStatusList(await read("hidden_statuses")) ?? this.hiddenStatuses;
    this.showTrayTitle = parseFlag(await read("show_tray_title")) ?? this.showTrayTitle;
    this.showTrayTime = parseFlag(await read("show_tray_time")) ?? this.showTrayTime;
    this.showTraySeconds = parseFlag(await read("show_tray_seconds")) ?? this.showTraySeconds;
    this.showTrayIssueKey = parseFlag(await read("show_tray_issue_key")) ?? this.showTrayIssueKey;
    this.showStatusFilter = parseFlag(await read("show_status_filter")) ?? this.showStatusFilter;
    this.calendarHintDismissed = (await read("calendar_hint_dismissed")) === "true";

    this.theme = parseTextChoice(await read("theme"), ["light", "dark"] as const) ?? this.theme;
    this.applyTheme();

    this.reminderEnabled = parseFlag(await read("reminder_enabled")) ?? this.reminderEnabled;
    this.reminderSnoozeMinutes =
      parseIntChoice(await read("reminder_snooze_minutes"), SNOOZE_CHOICES) ?? this.reminderSnoozeMinutes;
    this.autoStopStatuses = parseStatusList(await read("auto_stop_statuses")) ?? this.autoStopStatuses;
    this.autostartEnabled = parseFlag(await read("autostart_enabled")) ?? this.autostartEnabled;
    this.autostartStatuses = parseStatusList(await read("autostart_statuses")) ?? this.autostartStatuses;
    this.periodicReminderEnabled = parseFlag(await read("periodic_reminder_enabled")) ?? this.periodicReminderEnabled;
    this.periodicReminderMinutes =
      parseIntChoice(await read("periodic_reminder_minutes"), SNOOZE_CHOICES) ?? this.periodicReminderMinutes;

    this.idleDetectionEnabled = parseFlag(await read("idle_detection_enabled")) ?? this.idleDetectionEnabled;
    this.idleThresholdMinutes =
      parseIntChoice(await read("idle_threshold_minutes"), IDLE_THRESHOLD_CHOICES) ?? this.idleThresholdMinutes;
    this.autoPushOnStop = parseFlag(await read("auto_push_on_stop")) ?? this.autoPushOnStop;

    await this.loadAutoPushStaleSettings();
    await this.loadJiraAdjustEstimate();
    await this.loadHotkeys();
    await this.loadWorkingHoursSettings();

    this.autoTransitionOnStartEnabled =
      parseFlag(await read("auto_transition_on_start_enabled")) ?? this.autoTransitionOnStartEnabled;
    this.autoTransitionOnStartStatuses =
      parseStatusList(await read("auto_transition_on_start_statuses")) ?? this.autoTransitionOnStartStatuses;
    this.autoTransitionOnStopEnabled =
      parseFlag(await read("auto_transition_on_stop_enabled")) ?? this.autoTransitionOnStopEnabled;
    this.autoTransitionOnStopStatuses =
      parseStatusList(await read("auto_transition_on_stop_statuses")) ?? this.autoTransitionOnStopStatuses;

    this.dailyTargetHours = parseDailyTargetHours(await read("daily_target_hours")) ?? this.dailyTargetHours;

    this.showWorklogBreakdown = parseFlag(await read("show_worklog_breakdown")) ?? this.showWorklogBreakdown;
    this.breakdownMode = parseTextChoice(await read("breakdown_mode"), ["day", "recent"] as const) ?? this.breakdownMode;
    this.breakdownSort =
      parseTextChoice(await read("breakdown_sort"), ["duration", "entries"] as const) ?? this.breakdownSort;
    this.breakdownLimit = parseNumberChoice(await read("breakdown_limit"), BREAKDOWN_LIMIT_CHOICES) ?? this.breakdownLimit;
    this.breakdownPeriodDays =
      parseNumberChoice(await read("breakdown_period_days"), BREAKDOWN_PERIOD_CHOICES) ?? this.breakdownPeriodDays;

    this.avatarUrl = parseNonEmptyText(await read("jira_avatar_url")) ?? this.avatarUrl;
    this.jiraAccountId = parseNonEmptyText(await read("jira_account_id")) ?? this.jiraAccountId;
    this.userName = parseNonEmptyText(await read("jira_user_name")) ?? this.userName;

    if (this.isConnected) this.fetchAndSaveAvatar().catch(() => {});

    await this.probeLaunchAtLogin();
  }

  private async loadConnection(): Promise<void> {
    const config = await loadJiraConfig();
    if (!config) {
      this.jiraBaseUrl = "";
      this.jiraSiteUrl = "";
      this.jiraEmail = "";
      this.jiraAuthType = "api_token";
      this.isConnected = false;
      this.oauthNeedsReauth = false;
      return;
    }
    const text = (v: unknown) => (typeof v === "string" ? v : "");
    this.jiraBaseUrl = text(config.jira_base_url);
    this.jiraSiteUrl = text(config.jira_site_url);
    this.jiraEmail = text(config.jira_email);
    this.jiraAuthType = config.jira_auth_type === "oauth" ? "oauth" : "api_token";
    this.isConnected = text(config.jira_api_token) !== "" || text(config.jira_oauth_token) !== "";
    this.oauthNeedsReauth = config.jira_oauth_needs_reauth === "true";
    if (this.isConnected && this.jiraSiteUrl === "" && isGatewayBaseUrl(this.jiraBaseUrl)) {
      void this.resolveSiteUrl();
    }
  }

  private async probeLaunchAtLogin(): Promise<void> {
    if (this.launchAtLoginToggling) return;
    try {
      const enabled = await invoke<boolean>("autostart_is_enabled");
      // A change that started meanwhile reports its own result.
      if (!this.launchAtLoginToggling) this.launchAtLogin = enabled;
    } catch (e) {
      console.error("autostart probe failed:", e);
    }
  }

  async loadJqlFilters(): Promise<void> {
    const stored = await settingsGet("saved_jql_filters");
    const filters = parseSavedJqlFilters(stored);
    if (filters) {
      this.savedJqlFilters = filters;
      const active = await settingsGet("active_jql_filter_id");
      if (active && filters.some((f) => f.id === active)) {
        this.activeJqlFilterId = active;
      } else {
        this.activeJqlFilterId = filters[0].id;
        await settingsSet("active_jql_filter_id", filters[0].id);
      }
      return;
    }
    if (stored) console.warn("saved_jql_filters corrupt or empty, re-migrating from legacy jql_filter");
    const legacy = await settingsGet("jql_filter");
    const first: JqlFilter = {
      id: crypto.randomUUID(),
      name: "My tasks",
      jql: legacy !== null && legacy.trim() !== "" ? legacy : DEFAULT_JQL,
    };
    this.savedJqlFilters = [first];
    this.activeJqlFilterId = first.id;
    await settingsSet("saved_jql_filters", JSON.stringify([first]));
    await settingsSet("active_jql_filter_id", first.id);
  }

  async loadAutoPushStaleSettings(): Promise<void> {
    this.autoPushStaleEnabled = parseFlag(await settingsGet("auto_push_stale_enabled")) ?? this.autoPushStaleEnabled;
    this.autoPushStaleHours =
      parseIntChoice(await settingsGet("auto_push_stale_hours"), STALE_HOURS_CHOICES) ?? this.autoPushStaleHours;
    this.autoPushStaleNotify = parseFlag(await settingsGet("auto_push_stale_notify")) ?? this.autoPushStaleNotify;
  }

  async loadJiraAdjustEstimate(): Promise<void> {
    this.jiraAdjustEstimate = parseFlag(await settingsGet("jira_adjust_estimate")) ?? this.jiraAdjustEstimate;
  }

  async loadHotkeys(): Promise<void> {
    this.hotkeyToggleWindow = parseNonEmptyText(await settingsGet("hotkey_toggle_window")) ?? null;
    this.hotkeyToggleTimer = parseNonEmptyText(await settingsGet("hotkey_toggle_timer")) ?? null;
    await this.loadHotkeyStatus();
  }

  async loadHotkeyStatus(): Promise<void> {
    try {
      const status: HotkeyStatus | null = await desktop.globalShortcutsStatus();
      if (status) this.hotkeyStatus = status;
    } catch (e) {
      console.error("Failed to load shortcut status:", e);
    }
  }

  async loadWorkingHoursSettings(): Promise<void> {
    const read = settingsGet;
    this.workingHoursEnabled = parseFlag(await read("working_hours_enabled")) ?? this.workingHoursEnabled;
    this.workingHoursStart = parseTimeOfDay(await read("working_hours_start")) ?? this.workingHoursStart;
    this.workingHoursEnd = parseTimeOfDay(await read("working_hours_end")) ?? this.workingHoursEnd;
    this.workingHoursDays = parseWeekdays(await read("working_hours_days")) ?? this.workingHoursDays;
    this.workingHoursNotifyNoTracking =
      parseFlag(await read("working_hours_notify_no_tracking")) ?? this.workingHoursNotifyNoTracking;
    this.workingHoursNoTrackingIntervalMinutes =
      parseIntChoice(await read("working_hours_no_tracking_interval"), SNOOZE_CHOICES) ??
      this.workingHoursNoTrackingIntervalMinutes;
    this.workingHoursNotifyTargetReached =
      parseFlag(await read("working_hours_notify_target_reached")) ?? this.workingHoursNotifyTargetReached;
    this.workingHoursNotifyTargetMissed =
      parseFlag(await read("working_hours_notify_target_missed")) ?? this.workingHoursNotifyTargetMissed;
  }

  parseSavedJqlFilters(text: string | null): JqlFilter[] | null {
    return parseSavedJqlFilters(text);
  }

  // ---- Writing ----

  // Writes one key, then tells every window (this one included).
  private async put(key: string, value: string, payload?: SettingsChangedPayload): Promise<void> {
    await settingsSet(key, value);
    if (payload) await emit("settings-changed", payload);
  }

  applyTheme(): void {
    const root = document.documentElement;
    if (this.theme === "light" || this.theme === "dark") root.setAttribute("data-theme", this.theme);
    else root.removeAttribute("data-theme");
  }

  async saveTheme(theme: Theme): Promise<void> {
    this.theme = theme;
    this.applyTheme();
    await settingsSet("theme", theme);
    await emit("theme-changed", theme);
  }

  async saveHiddenStatuses(v: string[]) {
    this.hiddenStatuses = v;
    await this.put("hidden_statuses", JSON.stringify(v), CHANGED);
  }

  async emitTraySettings(): Promise<void> {
    const payload: TraySettingsPayload = {
      showTitle: this.showTrayTitle,
      showIssueKey: this.showTrayIssueKey,
      showTime: this.showTrayTime,
      showSeconds: this.showTraySeconds,
    };
    await emit("tray-settings-changed", payload);
  }

  async toggleTrayTitle(v: boolean) {
    this.showTrayTitle = v;
    await settingsSet("show_tray_title", flag(v));
    await this.emitTraySettings();
  }
  async toggleTrayTime(v: boolean) {
    this.showTrayTime = v;
    await settingsSet("show_tray_time", flag(v));
    await this.emitTraySettings();
  }
  async toggleTraySeconds(v: boolean) {
    this.showTraySeconds = v;
    await settingsSet("show_tray_seconds", flag(v));
    await this.emitTraySettings();
  }
  async toggleTrayIssueKey(v: boolean) {
    this.showTrayIssueKey = v;
    await settingsSet("show_tray_issue_key", flag(v));
    await this.emitTraySettings();
  }

  async toggleStatusFilter(v: boolean) {
    this.showStatusFilter = v;
    await this.put("show_status_filter", flag(v), CHANGED);
  }
  async dismissCalendarHint() {
    this.calendarHintDismissed = true;
    await this.put("calendar_hint_dismissed", "true", CHANGED);
  }

  async toggleReminder(v: boolean) {
    this.reminderEnabled = v;
    await this.put("reminder_enabled", flag(v), REFRESH_REMINDER);
  }
  async setSnoozeInterval(minutes: number) {
    this.reminderSnoozeMinutes = minutes;
    await this.put("reminder_snooze_minutes", String(minutes), REFRESH_REMINDER);
  }
  async saveAutoStopStatuses(v: string[]) {
    this.autoStopStatuses = v;
    await this.put("auto_stop_statuses", JSON.stringify(v), REFRESH_REMINDER);
  }
  async toggleAutostart(v: boolean) {
    this.autostartEnabled = v;
    await this.put("autostart_enabled", flag(v), REFRESH_REMINDER);
  }
  async saveAutostartStatuses(v: string[]) {
    this.autostartStatuses = v;
    await this.put("autostart_statuses", JSON.stringify(v), REFRESH_REMINDER);
  }
  async togglePeriodicReminder(v: boolean) {
    this.periodicReminderEnabled = v;
    await this.put("periodic_reminder_enabled", flag(v), REFRESH_REMINDER);
  }
  async setPeriodicReminderInterval(minutes: number) {
    this.periodicReminderMinutes = minutes;
    await this.put("periodic_reminder_minutes", String(minutes), REFRESH_REMINDER);
  }

  async toggleIdleDetection(v: boolean) {
    this.idleDetectionEnabled = v;
    await this.put("idle_detection_enabled", flag(v), REFRESH_IDLE);
  }
  async setIdleThreshold(minutes: number) {
    this.idleThresholdMinutes = minutes;
    await this.put("idle_threshold_minutes", String(minutes), REFRESH_IDLE);
  }

  async toggleWorkingHours(v: boolean) {
    this.workingHoursEnabled = v;
    await this.put("working_hours_enabled", flag(v), CHANGED);
  }
  normalizeHm(text: string): string | null {
    return normalizeHm(text);
  }
  async setWorkingHoursStart(text: string) {
    const hm = normalizeHm(text);
    if (hm === null) return;
    this.workingHoursStart = hm;
    await this.put("working_hours_start", hm, CHANGED);
  }
  async setWorkingHoursEnd(text: string) {
    const hm = normalizeHm(text);
    if (hm === null) return;
    this.workingHoursEnd = hm;
    await this.put("working_hours_end", hm, CHANGED);
  }
  // Writes land in call order: each waits for the ones before it, and a
  // failed one does not break the chain.
  async toggleWorkingHoursDay(day: number) {
    const days = this.workingHoursDays.includes(day)
      ? this.workingHoursDays.filter((d) => d !== day)
      : [...this.workingHoursDays, day].sort((a, b) => a - b);
    this.workingHoursDays = days;
    const write = this.workingHoursDaysWrite.then(() => settingsSet("working_hours_days", JSON.stringify(days)));
    this.workingHoursDaysWrite = write.catch(() => {});
    await write;
    await emit("settings-changed", CHANGED);
  }
  async toggleWorkingHoursNotifyNoTracking(v: boolean) {
    this.workingHoursNotifyNoTracking = v;
    await this.put("working_hours_notify_no_tracking", flag(v), CHANGED);
  }
  async setWorkingHoursNoTrackingInterval(minutes: number) {
    this.workingHoursNoTrackingIntervalMinutes = minutes;
    await this.put("working_hours_no_tracking_interval", String(minutes), CHANGED);
  }
  async toggleWorkingHoursNotifyTargetReached(v: boolean) {
    this.workingHoursNotifyTargetReached = v;
    await this.put("working_hours_notify_target_reached", flag(v), CHANGED);
  }
  async toggleWorkingHoursNotifyTargetMissed(v: boolean) {
    this.workingHoursNotifyTargetMissed = v;
    await this.put("working_hours_notify_target_missed", flag(v), CHANGED);
  }

  async toggleAutoPushOnStop(v: boolean) {
    this.autoPushOnStop = v;
    await this.put("auto_push_on_stop", flag(v), CHANGED);
  }
  async setJiraAdjustEstimate(v: boolean) {
    this.jiraAdjustEstimate = v;
    await this.put("jira_adjust_estimate", flag(v), CHANGED);
  }
  async toggleAutoPushStale(v: boolean) {
    this.autoPushStaleEnabled = v;
    await this.put("auto_push_stale_enabled", flag(v), CHANGED);
  }
  async setAutoPushStaleHours(hours: number) {
    this.autoPushStaleHours = hours;
    await this.put("auto_push_stale_hours", String(hours), CHANGED);
  }
  async toggleAutoPushStaleNotify(v: boolean) {
    this.autoPushStaleNotify = v;
    await this.put("auto_push_stale_notify", flag(v), CHANGED);
  }

  async toggleAutoTransitionOnStart(v: boolean) {
    this.autoTransitionOnStartEnabled = v;
    await this.put("auto_transition_on_start_enabled", flag(v), CHANGED);
  }
  async saveAutoTransitionOnStartStatuses(v: string[]) {
    this.autoTransitionOnStartStatuses = v;
    await this.put("auto_transition_on_start_statuses", JSON.stringify(v), CHANGED);
  }
  async toggleAutoTransitionOnStop(v: boolean) {
    this.autoTransitionOnStopEnabled = v;
    await this.put("auto_transition_on_stop_enabled", flag(v), CHANGED);
  }
  async saveAutoTransitionOnStopStatuses(v: string[]) {
    this.autoTransitionOnStopStatuses = v;
    await this.put("auto_transition_on_stop_statuses", JSON.stringify(v), CHANGED);
  }

  // A value that is not a number would be stored as "NaN" and refused by every
  // later load: it is ignored instead.
  async setDailyTargetHours(hours: number) {
    if (!Number.isFinite(hours)) return;
    const rounded = roundDailyTarget(hours);
    this.dailyTargetHours = rounded;
    await this.put("daily_target_hours", String(rounded), CHANGED);
  }
  async toggleWorklogBreakdown(v: boolean) {
    this.showWorklogBreakdown = v;
    await this.put("show_worklog_breakdown", flag(v), CHANGED);
  }
  async setBreakdownMode(mode: BreakdownMode) {
    this.breakdownMode = mode;
    await settingsSet("breakdown_mode", mode);
  }
  async setBreakdownSort(sort: BreakdownSort) {
    this.breakdownSort = sort;
    await settingsSet("breakdown_sort", sort);
  }
  async setBreakdownLimit(limit: number) {
    if (!(BREAKDOWN_LIMIT_CHOICES as readonly number[]).includes(limit)) return;
    this.breakdownLimit = limit;
    await settingsSet("breakdown_limit", String(limit));
  }
  async setBreakdownPeriodDays(days: number) {
    if (!(BREAKDOWN_PERIOD_CHOICES as readonly number[]).includes(days)) return;
    this.breakdownPeriodDays = days;
    await settingsSet("breakdown_period_days", String(days));
  }

  // ---- Task filters (the list is always stored whole) ----

  private async writeFilters(): Promise<void> {
    const list = this.savedJqlFilters.map(({ id, name, jql }) => ({ id, name, jql }));
    await settingsSet("saved_jql_filters", JSON.stringify(list));
  }

  async setActiveJqlFilter(id: string): Promise<void> {
    if (!this.savedJqlFilters.some((f) => f.id === id)) return;
    this.activeJqlFilterId = id;
    await this.put("active_jql_filter_id", id, REFRESH_TASKS);
  }

  async addJqlFilter(name: string, jql: string): Promise<JqlFilter> {
    const trimmed = name.trim();
    if (!trimmed) throw "Filter name cannot be empty.";
    const filter: JqlFilter = { id: crypto.randomUUID(), name: trimmed, jql };
    this.savedJqlFilters = [...this.savedJqlFilters, filter];
    await this.writeFilters();
    await emit("settings-changed", CHANGED);
    return filter;
  }

  async removeJqlFilter(id: string): Promise<void> {
    if (this.savedJqlFilters.length <= 1) throw "At least one filter must remain.";
    if (!this.savedJqlFilters.some((f) => f.id === id)) return;
    this.savedJqlFilters = this.savedJqlFilters.filter((f) => f.id !== id);
    await this.writeFilters();
    const stored = await settingsGet("active_jql_filter_id");
    const active = stored ? stored : this.activeJqlFilterId;
    if (id === active) {
      const first = this.savedJqlFilters[0];
      this.activeJqlFilterId = first.id;
      await this.put("active_jql_filter_id", first.id, REFRESH_TASKS);
      return;
    }
    if (id === this.activeJqlFilterId && stored) this.activeJqlFilterId = stored;
    await emit("settings-changed", CHANGED);
  }

  async updateJqlFilter(id: string, changes: { name?: string; jql?: string }): Promise<void> {
    const index = this.savedJqlFilters.findIndex((f) => f.id === id);
    if (index < 0) return;
    const old = this.savedJqlFilters[index];
    const updated: JqlFilter = {
      id,
      name: changes.name !== undefined ? changes.name : old.name,
      jql: changes.jql !== undefined ? changes.jql : old.jql,
    };
    this.savedJqlFilters = this.savedJqlFilters.map((f, i) => (i === index ? updated : f));
    await this.writeFilters();
    await emit("settings-changed", this.activeJqlFilter?.id === id ? REFRESH_TASKS : CHANGED);
  }

  // ---- Global shortcuts: one operation at a time, in call order ----

  queueHotkeys<T>(operation: () => Promise<T>): Promise<T> {
    const run = this.hotkeyQueue.then(operation, operation);
    this.hotkeyQueue = run.catch(() => {});
    return run;
  }

  setHotkey(action: string, accelerator: string | null): Promise<void> {
    return this.queueHotkeys(async () => {
      let failure: unknown;
      let failed = false;
      try {
        await desktop.setGlobalShortcut(accelerator === null ? { action } : { action, accelerator });
        if (action === "toggle_window") this.hotkeyToggleWindow = accelerator;
        else this.hotkeyToggleTimer = accelerator;
      } catch (e) {
        failed = true;
        failure = e;
      }
      await this.loadHotkeyStatus();
      if (failed) throw failure;
    });
  }

  suspendHotkeys(): Promise<void> {
    return this.queueHotkeys(async () => {
      try {
        await desktop.suspendGlobalShortcuts();
      } catch (e) {
        console.error("Failed to suspend shortcuts:", e);
      }
    });
  }

  resumeHotkeys(): Promise<void> {
    return this.queueHotkeys(async () => {
      try {
        await desktop.resumeGlobalShortcuts();
      } catch (e) {
        console.error("Failed to resume shortcuts:", e);
      }
      await this.loadHotkeyStatus();
    });
  }

  // ---- Launch at login ----

  async toggleLaunchAtLogin(enabled: boolean): Promise<void> {
    if (this.launchAtLoginToggling || this.launchAtLogin === null) return;
    this.launchAtLoginToggling = true;
    let failure: unknown;
    let failed = false;
    try {
      await invoke("autostart_set_enabled", { enabled });
    } catch (e) {
      failed = true;
      failure = e;
    }
    try {
      this.launchAtLogin = await invoke<boolean>("autostart_is_enabled");
    } catch (e) {
      console.error("autostart re-read after toggle failed:", e);
    }
    this.launchAtLoginToggling = false;
    if (failed) throw failure;
  }

  // ---- Jira connection ----

  testAndSave(baseUrl: string, email: string, apiToken: string): Promise<string> {
    return jira.testAndSave(this, baseUrl, email, apiToken);
  }
  disconnect(): Promise<void> {
    return jira.disconnect(this);
  }
  startOauthLogin(): Promise<void> {
    return jira.startOauthLogin(this);
  }
  cancelOauthLogin(): void {
    jira.cancelOauthLogin(this);
  }
  pollOauth(deviceCode: string, intervalSecs: number, lifetimeSecs: number, generation: number): void {
    jira.pollOauth(this, deviceCode, intervalSecs, lifetimeSecs, generation);
  }
  loadOauthSites(generation: number): Promise<void> {
    return jira.loadOauthSites(this, generation);
  }
  selectOauthSite(site: JiraSite): Promise<string | null> {
    return jira.selectOauthSite(this, site);
  }
  fetchAndSaveAvatar(): Promise<void> {
    return jira.fetchAndSaveAvatar(this);
  }
  resolveSiteUrl(): Promise<void> {
    return jira.resolveSiteUrl(this);
  }
}

export const SettingsStore = new SettingsStoreImpl();
