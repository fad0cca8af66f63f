// The statistics store of the team statistics window: the query (period,
// grouping, three settings) and the last answer of the team worklog query.
// Every figure is derived from it by the engine's pure functions.
import {
  jiraFetchTeamWorklogs,
  settingsGet,
  settingsSet,
  type ExternalWorklog,
  type TeamIssue,
  type WorklogsIncomplete,
} from "../../lib/commands";
import { listen } from "../../lib/bridge";
import { addDays } from "../../lib/dates";
import { STORE_KEYS } from "../../lib/settings/table";
import { periodRange, shiftAnchor, shiftCustomRange, customRangeLength, toDateKey, parseDateKey } from "./engine";
import type { DateRange, GroupBy, Preset } from "./engine";
import { TeamsStore } from "./teamsStore.svelte";
import { errorText } from "../../lib/errors";

export const DEBOUNCE_MS = 250;
const TICK_MS = 60_000;

// The leading decimal number of the stored text, when finite and above 0.
export function parseHours(text: string | null | undefined): number | null {
  if (!text) return null;
  const n = Number.parseFloat(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export class TeamStatsStore {
  readonly teams: TeamsStore;
  private readonly now: () => Date;

  worklogs = $state<ExternalWorklog[]>([]);
  issues = $state<TeamIssue[]>([]);
  failedIssueKeys = $state<string[]>([]);
  // What the last applied answer lacks (a search cut at its cap, failed lists); null when complete.
  incomplete = $state<WorklogsIncomplete | null>(null);
  preset = $state<Preset>("week");
  anchor = $state("");
  range = $state<DateRange>({ from: "", to: "" });
  groupBy = $state<GroupBy>("person");
  today = $state("");
  expectedHoursPerDay = $state(8);
  trackWeekends = $state(false);
  includeEstimates = $state(false);
  isLoading = $state(false);
  error = $state<string | null>(null);
  initialized = $state(false);

  requestSeq = 0;
  private debounceTimer: ReturnType<typeof setTimeout> | null = null;
  private tickTimer: ReturnType<typeof setInterval> | null = null;
  private stopTicker: (() => void) | null = null;

  constructor(teams: TeamsStore, now: () => Date = () => new Date()) {
    this.teams = teams;
    this.now = now;
    const today = toDateKey(now());
    this.today = today;
    this.anchor = today;
    this.range = periodRange("week", today);
  }

  get members() {
    return this.teams.selectedMembers;
  }

  async init(): Promise<void> {
    await this.teams.loadAll();
    try {
      await this.loadSettings();
    } catch (e) {
      console.error("Failed to load team statistics settings:", e);
      return;
    }
    if (this.initialized) return;
    this.initialized = true;
    this.startTodayTicker();
    if (this.members.length > 0) await this.refresh();
  }

  async loadSettings(): Promise<void> {
    const [hours, weekends, estimates] = await Promise.all([
      settingsGet({ key: STORE_KEYS.teamStatsHoursPerWeekday }),
      settingsGet({ key: STORE_KEYS.teamStatsTrackWeekends }),
      settingsGet({ key: STORE_KEYS.teamStatsIncludeEstimates }),
    ]);
    this.expectedHoursPerDay = parseHours(hours) ?? 8;
    if (weekends) this.trackWeekends = weekends === "true";
    if (estimates) this.includeEstimates = estimates === "true";
  }

  startTodayTicker(): void {
    if (this.tickTimer) return;
    const tick = () => {
      const t = toDateKey(this.now());
      if (t !== this.today) this.today = t;
    };
    this.tickTimer = setInterval(tick, TICK_MS);
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    window.addEventListener("focus", tick);
    document.addEventListener("visibilitychange", onVisible);
    const focus = listen("zentik://focus", tick).catch(() => null);
    this.stopTicker = () => {
      window.removeEventListener("focus", tick);
      document.removeEventListener("visibilitychange", onVisible);
      void focus.then((u) => u?.());
    };
  }

  dispose(): void {
    if (this.tickTimer) clearInterval(this.tickTimer);
    this.tickTimer = null;
    this.stopTicker?.();
    this.stopTicker = null;
    if (this.debounceTimer) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
  }

  setPreset(preset: Preset, range?: DateRange): void {
    this.preset = preset;
    if (preset === "custom") {
      this.range = range ? { ...range } : { ...this.range };
      this.anchor = this.range.from;
    } else {
      this.anchor = toDateKey(this.now());
      this.range = periodRange(preset, this.anchor);
    }
    this.scheduleRefresh();
  }

  setCustomRange(range: DateRange): void {
    this.preset = "custom";
    this.range = { ...range };
    this.anchor = range.from;
    this.scheduleRefresh();
  }

  setAnchor(date: string): void {
    if (this.preset === "custom") {
      const len = customRangeLength(this.range);
      this.range = { from: date, to: addDays(date, len - 1) };
      this.anchor = date;
    } else {
      this.anchor = date;
      this.range = periodRange(this.preset, date);
    }
    this.scheduleRefresh();
  }

  step(n: number): void {
    if (this.preset === "custom") {
      this.range = shiftCustomRange(this.range, n);
      this.anchor = this.range.from;
    } else {
      this.anchor = shiftAnchor(this.preset, this.anchor, n);
      this.range = periodRange(this.preset, this.anchor);
    }
    this.scheduleRefresh();
  }

  stepBack(): void {
    this.step(-1);
  }

  stepForward(): void {
    this.step(1);
  }

  jumpToNow(): void {
    const today = toDateKey(this.now());
    if (this.preset === "custom") {
      const len = customRangeLength(this.range);
      this.range = { from: addDays(today, -(len - 1)), to: today };
      this.anchor = this.range.from;
    } else {
      this.anchor = today;
      this.range = periodRange(this.preset, today);
    }
    this.scheduleRefresh();
  }

  setGroupBy(groupBy: GroupBy): void {
    this.groupBy = groupBy;
  }

  async setExpectedHoursPerDay(hours: number): Promise<void> {
    this.expectedHoursPerDay = hours;
    await settingsSet({ key: STORE_KEYS.teamStatsHoursPerWeekday, value: String(hours) });
  }

  async setTrackWeekends(flag: boolean): Promise<void> {
    this.trackWeekends = flag;
    await settingsSet({ key: STORE_KEYS.teamStatsTrackWeekends, value: flag ? "true" : "false" });
  }

  async setIncludeEstimates(flag: boolean): Promise<void> {
    this.includeEstimates = flag;
    await settingsSet({ key: STORE_KEYS.teamStatsIncludeEstimates, value: flag ? "true" : "false" });
    if (this.members.length > 0) this.scheduleRefresh();
  }

  clearResults(): void {
    this.worklogs = [];
    this.issues = [];
    this.failedIssueKeys = [];
    this.incomplete = null;
  }

  scheduleRefresh(): void {
    if (this.debounceTimer) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
    if (this.members.length === 0) {
      this.clearResults();
      this.isLoading = false;
      return;
    }
    this.isLoading = true;
    this.debounceTimer = setTimeout(() => {
      this.debounceTimer = null;
      void this.refresh();
    }, DEBOUNCE_MS);
  }

  async refresh(): Promise<void> {
    if (this.debounceTimer) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
    const members = this.members;
    if (members.length === 0) {
      this.clearResults();
      this.isLoading = false;
      return;
    }
    const seq = ++this.requestSeq;
    this.isLoading = true;
    this.error = null;
    this.failedIssueKeys = [];
    this.incomplete = null;
    try {
      const answer = await jiraFetchTeamWorklogs({
        accountIds: members.map((m) => m.account_id),
        dateFrom: this.range.from,
        dateTo: this.range.to,
        includeEstimates: this.includeEstimates,
      });
      if (seq !== this.requestSeq) return;
      this.worklogs = answer.worklogs;
      this.issues = answer.issues;
      this.failedIssueKeys = answer.failed_issue_keys ?? [];
      this.incomplete = answer.incomplete ?? null;
    } catch (e) {
      if (seq !== this.requestSeq) return;
      this.error = `Couldn't load team worklogs: ${errorText(e)}`;
    } finally {
      if (seq === this.requestSeq) this.isLoading = false;
    }
  }
}
