// Everything a window knows about calendars: the connected accounts, the
// undecided meetings of the range on screen, the matching context, the ignored
// meetings, the meeting filters, an account connection in progress and an
// on-demand sync. Each window has its own store; windows stay in step through
// "settings-changed" with `refreshCalendar` and the core's "calendar-synced".
import { emit, listen, openUrl } from "../../lib/bridge";
import { dedupeAcrossAccounts, hideByRules, suggestIssue, type MeetingSuggestion } from "./matcher";
import { accountFailed } from "./accountErrors";
import type {
  CalendarEventView,
  CalendarIgnoredView,
  IgnoreReceipt,
  MatchContext,
  MeetingIssueSource,
  MeetingWorklog,
} from "../../lib/commands/calendarEvents";
import * as core from "../../lib/commands";
import type { CalendarAccountView, CalendarSyncReport } from "../../lib/commands/calendarSources";
import { errorCode, errorText } from "../../lib/errors";
import { settingsGet, settingsSet } from "../../lib/commands/settings";
import { SETTINGS } from "../../lib/settings/table";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";
import type { WorklogsStoreImpl } from "../worklogs/worklogsStore.svelte";

export type { CalendarAccountView };
export type ConnectProvider = "google" | "microsoft";
export type ConnectStatus = "idle" | "waiting" | "connecting";

export interface CalendarFilters {
  hideAllDay: boolean;
  hideDeclined: boolean;
  hideFree: boolean;
  showTentative: boolean;
  minMinutes: number;
}

export const DEFAULT_FILTERS: CalendarFilters = {
  hideAllDay: true,
  hideDeclined: true,
  hideFree: true,
  showTentative: true,
  minMinutes: 5,
};

export const ADMIN_CONSENT_TEXT = "Your Microsoft 365 admin has to approve calendar access for Zentik Time first.";
export const CALENDAR_SYNCED_EVENT = "calendar-synced";

// Only the exact "false" turns a filter off here; the core also reads "0" as
// off, so a value written by something else can read differently in the two.
export function readFlag(value: string | null): boolean {
  return value !== "false";
}

// The leading whole number; anything else (absent, negative, not a number) is 5.
export function readMinMinutes(value: string | null): number {
  const m = /^\d+/.exec(value ?? "");
  return m ? Number(m[0]) : 5;
}

function startErrorText(e: unknown): string {
  switch (errorCode(e)) {
    case "oauth_not_configured":
      return "Calendar sign-in is unavailable right now. Try again later.";
    case "rate_limited":
      return "Too many sign-in attempts. Try again in a few minutes.";
    default:
      return errorText(e);
  }
}

// What a failed poll means for the loop: the approval could not be saved, the
// answer can never turn into an approval, or it is worth another poll.
function pollFailure(e: unknown): "unsaved" | "hopeless" | "retry" {
  switch (errorCode(e)) {
    case "keyring":
    case "vault":
    case "database":
    case "database_busy":
      return "unsaved";
    case "invalid_args":
    case "invalid_answer":
      return "hopeless";
    default:
      return "retry";
  }
}

export interface CalendarStoreDeps {
  // The Jira site the rules and suggestions belong to.
  settings: Pick<SettingsStoreImpl, "jiraSiteUrl" | "jiraBaseUrl">;
  // Reloaded after meetings are logged as worklogs.
  worklogs: Pick<WorklogsStoreImpl, "refresh">;
  now?: () => number;
  openUrl?: (url: string) => Promise<void>;
}

export class CalendarStoreImpl {
  accounts = $state.raw<CalendarAccountView[]>([]);
  events = $state.raw<CalendarEventView[]>([]);
  ctx = $state.raw<MatchContext | null>(null);
  ignored = $state.raw<CalendarIgnoredView[]>([]);
  connectStatus = $state<ConnectStatus>("idle");
  connectProvider = $state<ConnectProvider | null>(null);
  connectError = $state<string | null>(null);
  connectAuthorizeUrl = $state<string | null>(null);
  lastConnectProvider = $state<ConnectProvider | null>(null);
  syncing = $state(false);
  lastSyncError = $state<string | null>(null);
  filters = $state.raw<CalendarFilters>({ ...DEFAULT_FILTERS });
  initSettled = $state(false);

  ignoredLoaded = false;
  initialized = false;
  syncListenerRegistered = false;
  initPromise: Promise<void> | null = null;
  lastRange: { from: string; to: string } | null = null;
  rangeSeq = 0;
  connectGeneration = 0;
  connectPollTimer: ReturnType<typeof setTimeout> | null = null;
  private suggestionMemo = new Map<number, MeetingSuggestion | null>();
  private memoCtx: MatchContext | null = null;
  private summaryMap = new Map<string, string>();
  private summaryCtx: MatchContext | null = null;

  private readonly deps: Required<CalendarStoreDeps>;

  constructor(deps: CalendarStoreDeps) {
    this.deps = { now: () => Date.now(), openUrl, ...deps };
  }

  get ready(): boolean {
    return this.initSettled;
  }
  get defaultIssueKey(): string | null {
    return this.ctx?.default_issue_key ?? null;
  }
  get hideAllDay(): boolean {
    return this.filters.hideAllDay;
  }
  get hideDeclined(): boolean {
    return this.filters.hideDeclined;
  }
  get hideFree(): boolean {
    return this.filters.hideFree;
  }
  get showTentative(): boolean {
    return this.filters.showTentative;
  }
  get minMinutes(): number {
    return this.filters.minMinutes;
  }

  // ---------------------------------------------------------------- loading

  init(): Promise<void> {
    this.registerSyncListener();
    if (this.initialized) return Promise.resolve();
    if (!this.initPromise) {
      this.initPromise = this.loadAll()
        .then(() => {
          this.initialized = true;
        })
        .finally(() => {
          this.initPromise = null;
          this.initSettled = true;
        });
    }
    return this.initPromise;
  }

  async reload(): Promise<void> {
    this.registerSyncListener();
    await this.loadAll();
    this.initialized = true;
    if (this.lastRange) await this.loadRange(this.lastRange.from, this.lastRange.to);
  }

  registerSyncListener(): void {
    if (this.syncListenerRegistered) return;
    this.syncListenerRegistered = true;
    listen(CALENDAR_SYNCED_EVENT, () => void this.onSynced()).catch((e) =>
      console.error("Failed to listen for calendar sync:", e),
    );
  }

  async onSynced(): Promise<void> {
    await this.refreshAccounts();
    if (this.lastRange) await this.loadRange(this.lastRange.from, this.lastRange.to);
  }

  async loadAll(): Promise<void> {
    const jobs = [this.refreshAccounts(), this.loadSettings(), this.refreshCtx()];
    if (this.ignoredLoaded) jobs.push(this.loadIgnored());
    await Promise.all(jobs);
  }

  async refreshLists(): Promise<void> {
    await Promise.all([this.refreshCtx(), this.loadIgnored()]);
  }

  async refreshAccounts(): Promise<void> {
    try {
      this.accounts = await core.calendarListAccounts();
    } catch (e) {
      console.error("Failed to load calendar accounts:", e);
    }
  }

  async refreshCtx(): Promise<void> {
    try {
      this.ctx = await core.calendarMatchContext();
    } catch (e) {
      console.error("Failed to load calendar match context:", e);
    }
  }

  async loadIgnored(): Promise<void> {
    this.ignoredLoaded = true;
    try {
      this.ignored = await core.calendarIgnoredList();
    } catch (e) {
      console.error("Failed to load ignored calendar events:", e);
    }
  }

  async loadSettings(): Promise<void> {
    try {
      const [allDay, declined, free, tentative, min] = await Promise.all([
        settingsGet({ key: SETTINGS.calendarHideAllDay.key }),
        settingsGet({ key: SETTINGS.calendarHideDeclined.key }),
        settingsGet({ key: SETTINGS.calendarHideFree.key }),
        settingsGet({ key: SETTINGS.calendarShowTentative.key }),
        settingsGet({ key: SETTINGS.calendarMinMinutes.key }),
      ]);
      this.filters = {
        hideAllDay: readFlag(allDay),
        hideDeclined: readFlag(declined),
        hideFree: readFlag(free),
        showTentative: readFlag(tentative),
        minMinutes: readMinMinutes(min),
      };
    } catch (e) {
      console.error("Failed to load calendar settings:", e);
    }
  }

  async loadRange(from: string, to: string): Promise<void> {
    this.lastRange = { from, to };
    const seq = ++this.rangeSeq;
    try {
      if (!this.ctx) await this.refreshCtx();
      const answer = await core.calendarEventsRange({ dateFrom: from, dateTo: to });
      if (seq !== this.rangeSeq) return;
      this.suggestionMemo.clear();
      this.events = dedupeAcrossAccounts(hideByRules(answer, this.ctx?.rules ?? []));
    } catch (e) {
      if (seq !== this.rangeSeq) return;
      console.error("Failed to load calendar events:", e);
    }
  }

  // ---------------------------------------------------------------- matching

  suggestionFor(event: CalendarEventView): MeetingSuggestion | null {
    const ctx = this.ctx;
    if (!ctx) return null;
    if (ctx !== this.memoCtx) {
      this.suggestionMemo.clear();
      this.memoCtx = ctx;
    }
    if (this.suggestionMemo.has(event.id)) return this.suggestionMemo.get(event.id) ?? null;
    const s = suggestIssue(event, ctx, this.deps.now());
    this.suggestionMemo.set(event.id, s);
    return s;
  }

  issueSummary(issueKey: string): string | null {
    const ctx = this.ctx;
    if (!ctx) return null;
    if (ctx !== this.summaryCtx) {
      this.summaryMap = new Map(ctx.issues.map((i) => [i.issue_key, i.summary]));
      this.summaryCtx = ctx;
    }
    return this.summaryMap.get(issueKey) ?? null;
  }

  // ---------------------------------------------------------------- decisions

  private announce(): void {
    emit("settings-changed", { refreshCalendar: true }).catch((e) => console.error("Failed to announce:", e));
  }

  async logEvent(
    event: CalendarEventView,
    issueKey: string,
    source: MeetingIssueSource,
    remember: boolean,
  ): Promise<MeetingWorklog> {
    const worklog = await core.calendarLogEvent({ eventId: event.id, issueKey, source, remember });
    this.events = this.events.filter((e) => e.id !== event.id);
    this.announce();
    await this.deps.worklogs.refresh();
    void this.refreshCtx();
    return worklog;
  }

  async ignoreEvent(event: CalendarEventView, alwaysForSeries: boolean): Promise<IgnoreReceipt> {
    const receipt = await core.calendarIgnoreEvent({ eventId: event.id, alwaysForSeries });
    this.events = this.events.filter((e) => e.id !== event.id);
    this.announce();
    if (alwaysForSeries) {
      await this.refreshCtx();
      this.events = hideByRules(this.events, this.ctx?.rules ?? []);
    }
    return receipt;
  }

  async undoIgnore(receipt: IgnoreReceipt): Promise<void> {
    await core.calendarUndoIgnore({ receipt });
    this.ignored = this.ignored.filter((i) => i.event_id !== receipt.event_id);
    if (receipt.series_rule) await this.refreshCtx();
    if (this.lastRange) await this.loadRange(this.lastRange.from, this.lastRange.to);
    this.announce();
  }

  async restoreEvent(eventId: number): Promise<void> {
    await core.calendarRestoreEvent({ eventId });
    this.ignored = this.ignored.filter((i) => i.event_id !== eventId);
    this.announce();
  }

  private dropRule(ruleId: number): void {
    if (this.ctx) this.ctx = { ...this.ctx, rules: this.ctx.rules.filter((r) => r.id !== ruleId) };
  }

  async restoreSeries(ruleId: number): Promise<void> {
    await core.calendarRestoreSeries({ ruleId });
    this.dropRule(ruleId);
    this.announce();
  }

  async deleteRule(ruleId: number): Promise<void> {
    await core.calendarRuleDelete({ ruleId });
    this.dropRule(ruleId);
    this.announce();
  }

  async setDefaultIssueKey(issueKey: string | null): Promise<void> {
    // The workspace is the stored value as it is: the core compares it byte for byte.
    const { jiraSiteUrl, jiraBaseUrl } = this.deps.settings;
    const workspace = jiraSiteUrl.trim() !== "" ? jiraSiteUrl : jiraBaseUrl;
    await settingsSet({ key: SETTINGS.calendarDefaultIssueKey.key, value: issueKey ?? "" });
    await settingsSet({ key: SETTINGS.calendarDefaultIssueWorkspace.key, value: issueKey ? workspace : "" });
    if (this.ctx) this.ctx = { ...this.ctx, default_issue_key: issueKey };
    this.announce();
  }

  // ---------------------------------------------------------------- filters

  private async setFilter<K extends keyof CalendarFilters>(field: K, key: string, value: CalendarFilters[K]) {
    this.filters = { ...this.filters, [field]: value };
    await settingsSet({ key, value: String(value) });
    this.announce();
  }
  setHideAllDay(v: boolean) {
    return this.setFilter("hideAllDay", SETTINGS.calendarHideAllDay.key, v);
  }
  setHideDeclined(v: boolean) {
    return this.setFilter("hideDeclined", SETTINGS.calendarHideDeclined.key, v);
  }
  setHideFree(v: boolean) {
    return this.setFilter("hideFree", SETTINGS.calendarHideFree.key, v);
  }
  setShowTentative(v: boolean) {
    return this.setFilter("showTentative", SETTINGS.calendarShowTentative.key, v);
  }
  setMinMinutes(v: number) {
    return this.setFilter("minMinutes", SETTINGS.calendarMinMinutes.key, Math.trunc(v));
  }

  // ---------------------------------------------------------------- accounts

  afterAccountsChanged(): void {
    this.announce();
    void this.syncNow();
  }

  async disconnect(accountId: number): Promise<void> {
    await core.calendarDisconnect({ accountId });
    this.accounts = this.accounts.filter((a) => a.id !== accountId);
    this.events = this.events.filter((e) => e.account_id !== accountId);
    await this.refreshAccounts();
    this.announce();
  }

  private markSelected(calendarId: number, selected: boolean): void {
    this.accounts = this.accounts.map((a) =>
      a.calendars.some((c) => c.id === calendarId)
        ? { ...a, calendars: a.calendars.map((c) => (c.id === calendarId ? { ...c, selected } : c)) }
        : a,
    );
  }

  async setCalendarSelected(calendarId: number, selected: boolean): Promise<void> {
    this.markSelected(calendarId, selected);
    try {
      await core.calendarSetCalendarSelected({ calendarId, selected });
    } catch (e) {
      this.markSelected(calendarId, !selected);
      throw e;
    }
    this.announce();
    if (selected) void this.syncNow();
  }

  async syncNow(): Promise<CalendarSyncReport | null> {
    if (this.syncing) return null;
    this.syncing = true;
    this.lastSyncError = null;
    try {
      const report = await core.calendarSyncNow();
      await this.refreshAccounts();
      // A failure of some calendars only is told under each of them, not here.
      const failure = report.failed.find((f) => {
        const account = this.accounts.find((a) => a.id === f.account_id);
        return !account || accountFailed(account);
      });
      if (failure) this.lastSyncError = failure.error;
      if (this.lastRange) await this.loadRange(this.lastRange.from, this.lastRange.to);
      return report;
    } catch (e) {
      this.lastSyncError = errorText(e);
      return null;
    } finally {
      this.syncing = false;
    }
  }

  // ---------------------------------------------------------------- connect flow

  async connect(provider: ConnectProvider): Promise<void> {
    if (this.connectStatus !== "idle") return;
    this.connectError = null;
    this.connectStatus = "waiting";
    this.connectProvider = provider;
    this.lastConnectProvider = provider;
    this.connectAuthorizeUrl = null;
    const generation = ++this.connectGeneration;
    try {
      const start = await core.calendarOauthStart({ provider });
      if (generation !== this.connectGeneration) return;
      // The address comes from the network: only a web page may reach the browser.
      if (!/^https:\/\//i.test(start.authorize_url)) {
        throw new Error("The sign-in address is not a secure https address.");
      }
      this.connectAuthorizeUrl = start.authorize_url;
      await this.deps.openUrl(start.authorize_url);
      this.pollConnect(start.device_code, provider, start.interval, start.expires_in, generation);
    } catch (e) {
      if (generation !== this.connectGeneration) return;
      this.connectStatus = "idle";
      this.connectProvider = null;
      this.connectAuthorizeUrl = null;
      this.connectError = startErrorText(e);
    }
  }

  pollConnect(deviceCode: string, provider: ConnectProvider, interval: number, expiresIn: number, generation: number) {
    const started = this.deps.now();
    const deadline = expiresIn * 1000;
    const abandoned = () => generation !== this.connectGeneration || this.connectStatus !== "waiting";
    const fail = (message: string) => {
      if (this.connectPollTimer) clearTimeout(this.connectPollTimer);
      this.connectPollTimer = null;
      this.connectStatus = "idle";
      this.connectProvider = null;
      this.connectAuthorizeUrl = null;
      this.connectError = message;
    };
    const schedule = () => {
      this.connectPollTimer = setTimeout(() => void tick(), interval * 1000);
    };
    const tick = async () => {
      this.connectPollTimer = null;
      if (abandoned()) return;
      if (this.deps.now() - started > deadline) return fail("Sign-in timed out. Try again.");
      let answer;
      try {
        answer = await core.calendarOauthPoll({ deviceCode, provider });
      } catch (e) {
        if (abandoned()) return;
        switch (pollFailure(e)) {
          case "unsaved":
            return fail(`Couldn't save your sign-in: ${errorText(e)}. Connect again.`);
          case "hopeless":
            return fail(errorText(e));
          default:
            return schedule();
        }
      }
      if (abandoned()) return;
      switch (answer.status) {
        case "approved":
          return this.finishConnect(generation);
        case "denied":
          return fail(
            answer.code === "consent_required"
              ? ADMIN_CONSENT_TEXT
              : "Calendar access was declined. Connect again to allow it.",
          );
        case "expired":
        case "invalid":
          return fail("Sign-in expired. Try again.");
        default:
          return schedule();
      }
    };
    schedule();
  }

  async finishConnect(generation: number): Promise<void> {
    this.connectStatus = "connecting";
    this.connectAuthorizeUrl = null;
    await this.refreshAccounts();
    if (generation !== this.connectGeneration) return;
    this.connectStatus = "idle";
    this.connectProvider = null;
    this.connectAuthorizeUrl = null;
    this.lastConnectProvider = null;
    this.afterAccountsChanged();
  }

  cancelConnect(): void {
    this.connectGeneration++;
    if (this.connectPollTimer) clearTimeout(this.connectPollTimer);
    this.connectPollTimer = null;
    this.connectStatus = "idle";
    this.connectProvider = null;
    this.connectAuthorizeUrl = null;
    this.lastConnectProvider = null;
    this.connectError = null;
  }

  openAuthorizeUrlAgain(): void {
    if (this.connectAuthorizeUrl) this.deps.openUrl(this.connectAuthorizeUrl).catch((e) => console.error(e));
  }

  dismissConnectError(): void {
    this.connectError = null;
    this.lastConnectProvider = null;
  }
}

// The store of this window.
