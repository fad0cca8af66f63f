// The interface's store of every user setting. Each window holds its own copy:
// `init` fills it from the settings table, every setter writes its key back
// and announces the change to every window by an event so that their copies
// follow. The keys, parsers, defaults, setters and events are one table
// (settings/table.ts); the Jira connection, the global shortcuts and launch at
// login are feature modules beside this one, reached through the store's methods.
import { emit } from "../../lib/bridge";
import type { HotkeyStatus, JiraSite } from "../../lib/commands";
import { firstNonBlank, isGatewayBaseUrl } from "../../lib/jira";
import { settingsGet, settingsLoadJiraConfig, settingsSet } from "../../lib/commands/settings";
import { parseSavedJqlFilters, normalizeHm, type JqlFilter } from "../../lib/settings/parse";
import {
  SETTING_FIELDS,
  SETTINGS,
  STORE_KEYS,
  settingDefaults,
  storedForm,
  type LoadGroup,
  type SettingField,
  type SettingSetters,
  type SettingValues,
  type SettingsChangedPayload,
  type Setting,
} from "../../lib/settings/table";
import * as jira from "./jiraConnection";
import type { JiraAuthType, OauthStatus } from "./jiraConnection";
import * as launch from "./launchAtLogin";
import * as shortcuts from "./shortcuts";

export type { HotkeyStatus, JiraSite };
export type { BreakdownMode, BreakdownSort, SettingsChangedPayload, Theme } from "../../lib/settings/table";
export {
  BREAKDOWN_LIMIT_CHOICES,
  BREAKDOWN_PERIOD_CHOICES,
  IDLE_THRESHOLD_CHOICES,
  SNOOZE_CHOICES,
  STALE_HOURS_CHOICES,
} from "../../lib/settings/table";
export type { JiraAuthType, OauthStatus };

export interface TraySettingsPayload {
  showTitle: boolean;
  showIssueKey: boolean;
  showTime: boolean;
  showSeconds: boolean;
}

export const DEFAULT_JQL = "assignee = currentUser() ORDER BY updated DESC";

const CHANGED: SettingsChangedPayload = {};
const REFRESH_TASKS: SettingsChangedPayload = { refreshTasks: true };
const settled = (): Promise<void> => Promise.resolve();

// The table's fields and setters, built in the constructor.
export interface SettingsStoreImpl extends SettingValues, SettingSetters {}

export class SettingsStoreImpl {
  // Every field of the table, reactive.
  private values = $state<SettingValues>(settingDefaults());

  // Jira connection, as this window sees it (changed by jiraConnection.ts).
  jiraBaseUrl = $state("");
  jiraSiteUrl = $state("");
  jiraEmail = $state("");
  jiraAuthType = $state<JiraAuthType>("api_token");
  isConnected = $state(false);
  // False until the stored connection has been read once: before that,
  // `isConnected` says nothing about the user.
  connectionKnown = $state(false);
  oauthNeedsReauth = $state(false);
  oauthStatus = $state<OauthStatus>("idle");
  oauthSites = $state<JiraSite[]>([]);
  oauthError = $state<string | null>(null);
  oauthPollTimer: ReturnType<typeof setTimeout> | null = null;
  oauthGeneration = 0;

  // Task filters (their list is stored whole).
  savedJqlFilters = $state<JqlFilter[]>([]);
  activeJqlFilterId = $state("");

  // Tail of the chain of weekday writes.
  workingHoursDaysWrite: Promise<void> = settled();

  // Global shortcuts (shortcuts.ts): registration state and the operation queue.
  hotkeyStatus = $state<HotkeyStatus>({ toggle_window: true, toggle_timer: true });
  hotkeyQueue: Promise<unknown> = settled();

  // Launch at login (launchAtLogin.ts): null until the core has answered.
  launchAtLogin = $state<boolean | null>(null);
  launchAtLoginToggling = $state(false);

  constructor() {
    for (const field of SETTING_FIELDS) {
      Object.defineProperty(this, field, {
        get: () => this.values[field],
        set: (v) => ((this.values as Record<SettingField, unknown>)[field] = v),
        enumerable: true,
      });
      const setter = (SETTINGS[field] as Setting<unknown, string>).setter;
      if (setter) Object.defineProperty(this, setter, { value: (v: unknown) => this.save(field, v) });
    }
  }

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

  // The connection and the filters first, then the table's keys one at a time
  // in table order (a group as one step); a failed read stops it there.
  async init(): Promise<void> {
    await this.loadConnection();
    await this.loadJqlFilters();
    const groupsDone = new Set<LoadGroup>();
    for (const field of SETTING_FIELDS) {
      const group = SETTINGS[field].group;
      if (!group) await this.loadField(field);
      else if (!groupsDone.has(group)) {
        groupsDone.add(group);
        await this.loadGroup(group);
      }
      if (field === "theme") this.applyTheme();
    }
    if (this.isConnected) this.fetchAndSaveAvatar().catch(() => {});
    await launch.probe(this);
  }

  private async loadField(field: SettingField): Promise<void> {
    const parsed = (SETTINGS[field] as Setting<unknown, string>).parse(await settingsGet({ key: SETTINGS[field].key }));
    if (parsed !== undefined) (this.values as Record<SettingField, unknown>)[field] = parsed;
  }

  private async loadGroup(group: LoadGroup): Promise<void> {
    for (const field of SETTING_FIELDS) if (SETTINGS[field].group === group) await this.loadField(field);
    if (group === "hotkeys") await this.loadHotkeyStatus();
  }

  loadAutoPushStaleSettings = () => this.loadGroup("autoPushStale");
  loadJiraAdjustEstimate = () => this.loadGroup("jiraAdjustEstimate");
  loadHotkeys = () => this.loadGroup("hotkeys");
  loadWorkingHoursSettings = () => this.loadGroup("workingHours");

  private async loadConnection(): Promise<void> {
    let config: Awaited<ReturnType<typeof settingsLoadJiraConfig>>;
    try {
      config = await settingsLoadJiraConfig();
    } catch (e) {
      // A failed read leaves the connection as not configured, and says so.
      this.connectionKnown = true;
      throw e;
    }
    const text = (v: unknown) => (typeof v === "string" ? v : "");
    this.jiraBaseUrl = text(config?.jira_base_url);
    this.jiraSiteUrl = text(config?.jira_site_url);
    this.jiraEmail = text(config?.jira_email);
    this.jiraAuthType = config?.jira_auth_type === "oauth" ? "oauth" : "api_token";
    this.isConnected = text(config?.jira_api_token) !== "" || text(config?.jira_oauth_token) !== "";
    this.oauthNeedsReauth = config?.jira_oauth_needs_reauth === "true";
    this.connectionKnown = true;
    if (this.isConnected && this.jiraSiteUrl === "" && isGatewayBaseUrl(this.jiraBaseUrl)) {
      void this.resolveSiteUrl();
    }
  }

  async loadJqlFilters(): Promise<void> {
    const stored = await settingsGet({ key: STORE_KEYS.savedJqlFilters });
    const filters = parseSavedJqlFilters(stored);
    if (filters) {
      this.savedJqlFilters = filters;
      const active = await settingsGet({ key: STORE_KEYS.activeJqlFilterId });
      if (active && filters.some((f) => f.id === active)) {
        this.activeJqlFilterId = active;
      } else {
        this.activeJqlFilterId = filters[0].id;
        await settingsSet({ key: STORE_KEYS.activeJqlFilterId, value: filters[0].id });
      }
      return;
    }
    if (stored)
      console.warn(
        `${STORE_KEYS.savedJqlFilters} corrupt or empty, re-migrating from legacy ${STORE_KEYS.legacyJqlFilter}`,
      );
    const legacy = await settingsGet({ key: STORE_KEYS.legacyJqlFilter });
    const first: JqlFilter = {
      id: crypto.randomUUID(),
      name: "My tasks",
      jql: legacy !== null && legacy.trim() !== "" ? legacy : DEFAULT_JQL,
    };
    this.savedJqlFilters = [first];
    this.activeJqlFilterId = first.id;
    await settingsSet({ key: STORE_KEYS.savedJqlFilters, value: JSON.stringify([first]) });
    await settingsSet({ key: STORE_KEYS.activeJqlFilterId, value: first.id });
  }

  parseSavedJqlFilters(text: string | null): JqlFilter[] | null {
    return parseSavedJqlFilters(text);
  }

  // ---- Writing ----

  // Sets the field, writes its key, then announces the change to every window
  // (this one included) as the table says. A write that fails has already
  // changed the field and announces nothing.
  private async save(field: SettingField, input: unknown): Promise<void> {
    const row = SETTINGS[field] as Setting<unknown, string>;
    const value = row.accept ? row.accept(input) : input;
    if (value === null) return;
    (this.values as Record<SettingField, unknown>)[field] = value;
    if (field === "theme") this.applyTheme();
    await settingsSet({ key: row.key, value: storedForm(value) });
    await this.announce(row.event, value);
  }

  private async announce(event: Setting<unknown>["event"], value: unknown): Promise<void> {
    if (event === "tray-settings-changed") await this.emitTraySettings();
    else if (event === "theme-changed") await emit("theme-changed", value);
    else if (event) await emit("settings-changed", event);
  }

  applyTheme(): void {
    const root = document.documentElement;
    if (this.theme === "light" || this.theme === "dark") root.setAttribute("data-theme", this.theme);
    else root.removeAttribute("data-theme");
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

  dismissCalendarHint(): Promise<void> {
    return this.save("calendarHintDismissed", true);
  }

  normalizeHm(text: string): string | null {
    return normalizeHm(text);
  }

  // Writes land in call order: each waits for the ones before it, and a
  // failed one does not break the chain.
  async toggleWorkingHoursDay(day: number): Promise<void> {
    const days = this.workingHoursDays.includes(day)
      ? this.workingHoursDays.filter((d) => d !== day)
      : [...this.workingHoursDays, day].sort((a, b) => a - b);
    this.workingHoursDays = days;
    const key = SETTINGS.workingHoursDays.key;
    const write = this.workingHoursDaysWrite.then(() => settingsSet({ key, value: storedForm(days) }));
    this.workingHoursDaysWrite = write.then(
      () => {},
      () => {},
    );
    await write;
    await emit("settings-changed", CHANGED);
  }

  // ---- Task filters (the list is always stored whole) ----

  private async writeFilters(): Promise<void> {
    const list = this.savedJqlFilters.map(({ id, name, jql }) => ({ id, name, jql }));
    await settingsSet({ key: STORE_KEYS.savedJqlFilters, value: JSON.stringify(list) });
  }

  async setActiveJqlFilter(id: string): Promise<void> {
    if (!this.savedJqlFilters.some((f) => f.id === id)) return;
    this.activeJqlFilterId = id;
    await settingsSet({ key: STORE_KEYS.activeJqlFilterId, value: id });
    await emit("settings-changed", REFRESH_TASKS);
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
    const stored = await settingsGet({ key: STORE_KEYS.activeJqlFilterId });
    const active = stored ? stored : this.activeJqlFilterId;
    if (id === active) {
      const first = this.savedJqlFilters[0];
      this.activeJqlFilterId = first.id;
      await settingsSet({ key: STORE_KEYS.activeJqlFilterId, value: first.id });
      await emit("settings-changed", REFRESH_TASKS);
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

  // ---- Feature modules ----

  // Whoever keeps data of one Jira connection (the status names) hears when
  // the connection starts, changes or ends.
  private connectionListeners: (() => void)[] = [];
  onConnectionChange(listener: () => void): void {
    this.connectionListeners.push(listener);
  }
  connectionChanged(): void {
    for (const listener of this.connectionListeners) listener();
  }

  queueHotkeys<T>(operation: () => Promise<T>): Promise<T> {
    return shortcuts.queue(this, operation);
  }
  loadHotkeyStatus = () => shortcuts.loadStatus(this);
  setHotkey = (action: string, accelerator: string | null) => shortcuts.setHotkey(this, action, accelerator);
  suspendHotkeys = () => shortcuts.suspend(this);
  resumeHotkeys = () => shortcuts.resume(this);

  toggleLaunchAtLogin = (enabled: boolean) => launch.toggle(this, enabled);

  testAndSave = (baseUrl: string, email: string, apiToken: string) => jira.testAndSave(this, baseUrl, email, apiToken);
  disconnect = () => jira.disconnect(this);
  startOauthLogin = () => jira.startOauthLogin(this);
  cancelOauthLogin = () => jira.cancelOauthLogin(this);
  pollOauth = (deviceCode: string, intervalSecs: number, lifetimeSecs: number, generation: number) =>
    jira.pollOauth(this, deviceCode, intervalSecs, lifetimeSecs, generation);
  loadOauthSites = (generation: number) => jira.loadOauthSites(this, generation);
  selectOauthSite = (site: JiraSite) => jira.selectOauthSite(this, site);
  fetchAndSaveAvatar = () => jira.fetchAndSaveAvatar(this);
  resolveSiteUrl = () => jira.resolveSiteUrl(this);
}
