// The task list's store: the Jira issues of the active saved filter, the
// search text and status chip, the sort mode, pins, and the per-issue figures
// other stores feed it (last worked, optimistically pushed seconds, the
// timer's issue). Every window holds one; the main window loads it.
import { settingsGet, settingsSet } from "../../lib/commands/settings";
import { STORE_KEYS } from "../../lib/settings/table";
import { emit } from "../../lib/bridge";
import type { JiraIssue } from "../../lib/commands/jira";
import { jiraSearchIssues } from "../../lib/commands/issueSearch";
import { errorText } from "../../lib/errors";
import type { ReminderStoreImpl } from "../reminders/reminderStore.svelte";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";

export interface TasksStoreDeps {
  settings: Pick<SettingsStoreImpl, "hiddenStatuses" | "jqlFilter">;
  // Told the statuses of every answer, so that it notices the next change.
  reminder: Pick<ReminderStoreImpl, "seedStatuses">;
}

export type { JiraIssue };

export type SortMode = "status" | "type" | "priority" | "created" | "updated" | "lastWorked";

export const SORT_MODES: { mode: SortMode; label: string }[] = [
  { mode: "status", label: "Status" },
  { mode: "type", label: "Issue type" },
  { mode: "priority", label: "Priority" },
  { mode: "created", label: "Created" },
  { mode: "updated", label: "Updated" },
  { mode: "lastWorked", label: "Last worked on" },
];

export const DEFAULT_STATUS_ORDER = ["In Progress", "Reopened", "Ready for Develop"];

const lower = (s: string | null | undefined) => (s ?? "").toLowerCase();

export function typeRank(type: string | null | undefined): number {
  const t = lower(type);
  if (t.includes("bug")) return 0;
  if (t.includes("story")) return 1;
  if (t.includes("epic")) return 4;
  if (t.includes("sub") && t.includes("task")) return 3;
  return 2;
}

export function priorityRank(priority: string | null | undefined): number {
  if (!priority) return 2;
  const p = lower(priority);
  if (["highest", "urgent", "critical", "blocker"].some((w) => p.includes(w))) return 0;
  if (p.includes("high") || p.includes("major")) return 1;
  if (["low", "minor", "trivial"].some((w) => p.includes(w))) return 3;
  return 2;
}

function parseStringArray(stored: string | null): string[] | null {
  if (stored === null) return null;
  try {
    const v: unknown = JSON.parse(stored);
    if (!Array.isArray(v)) return null;
    return v.filter((x): x is string => typeof x === "string");
  } catch {
    return null;
  }
}

// Position in the status order (case-insensitive); unlisted and missing after all listed.
function statusPosition(order: readonly string[], status: string | null | undefined): number {
  if (!status) return order.length;
  const s = lower(status);
  const i = order.findIndex((o) => lower(o) === s);
  return i < 0 ? order.length : i;
}

export interface SortInputs {
  items: readonly JiraIssue[];
  hiddenStatuses: readonly string[];
  searchQuery: string;
  activeFilter: string;
  pinnedKeys: ReadonlySet<string>;
  sortMode: SortMode;
  statusOrder: readonly string[];
  lastWorkedAtByIssue: Readonly<Record<string, number>>;
  activeIssueKey: string | null;
}

export function sortItems(input: SortInputs): JiraIssue[] {
  const hidden = new Set(input.hiddenStatuses.map(lower));
  const q = input.searchQuery.trim().toLowerCase();
  const chip = input.activeFilter === "all" ? null : lower(input.activeFilter);
  const kept = input.items.filter((i) => {
    if (i.status && hidden.has(lower(i.status))) return false;
    if (q && !lower(i.issue_key).includes(q) && !lower(i.summary).includes(q)) return false;
    if (chip !== null && lower(i.status) !== chip) return false;
    return true;
  });
  const compare = comparator(input);
  const pinned = kept.filter((i) => input.pinnedKeys.has(i.issue_key)).sort(compare);
  const rest = kept.filter((i) => !input.pinnedKeys.has(i.issue_key)).sort(compare);
  return [...pinned, ...rest];
}

function comparator(input: SortInputs): (a: JiraIssue, b: JiraIssue) => number {
  switch (input.sortMode) {
    case "type":
      return (a, b) => typeRank(a.issue_type) - typeRank(b.issue_type);
    case "priority":
      return (a, b) => priorityRank(a.priority) - priorityRank(b.priority);
    case "created":
      return (a, b) => (b.created ?? "").localeCompare(a.created ?? "");
    case "updated":
      return (a, b) => (b.updated ?? "").localeCompare(a.updated ?? "");
    case "lastWorked": {
      const rank = (i: JiraIssue) =>
        i.issue_key === input.activeIssueKey ? Infinity : (input.lastWorkedAtByIssue[i.issue_key] ?? 0);
      return (a, b) => {
        const ra = rank(a);
        const rb = rank(b);
        return ra === rb ? 0 : rb > ra ? 1 : -1;
      };
    }
    default:
      return (a, b) => statusPosition(input.statusOrder, a.status) - statusPosition(input.statusOrder, b.status);
  }
}

export function availableStatuses(
  items: readonly JiraIssue[],
  hiddenStatuses: readonly string[],
  statusOrder: readonly string[],
): string[] {
  const hidden = new Set(hiddenStatuses.map(lower));
  const seen = new Set<string>();
  const out: string[] = [];
  for (const i of items) {
    if (!i.status || hidden.has(lower(i.status)) || seen.has(lower(i.status))) continue;
    seen.add(lower(i.status));
    out.push(i.status);
  }
  return out.sort((a, b) => statusPosition(statusOrder, a) - statusPosition(statusOrder, b) || a.localeCompare(b));
}

export class TasksStoreImpl {
  private readonly settings: TasksStoreDeps["settings"];
  private readonly reminder: TasksStoreDeps["reminder"];

  items = $state.raw<JiraIssue[]>([]);
  isLoading = $state(false);
  error = $state<string | null>(null);
  // True once a search has answered (with issues or an error) since the
  // start or the last `clear`: until then an empty list means "not asked yet".
  answered = $state(false);
  // Epoch milliseconds of the last successful refresh; 0 before the first.
  lastLoadedAt = 0;
  searchQuery = $state("");
  activeFilter = $state("all");
  pinnedKeys = $state.raw<Set<string>>(new Set());
  statusOrder = $state.raw<string[]>([...DEFAULT_STATUS_ORDER]);
  sortMode = $state<SortMode>("status");
  optimisticPushedByKey = $state.raw<Record<string, number>>({});
  lastWorkedAtByIssue = $state.raw<Record<string, number>>({});
  activeIssueKey = $state<string | null>(null);
  spotlight = $state<{ key: string; seq: number } | null>(null);
  spotlightSeq = 0;
  refreshGeneration = 0;

  // Built lazily, so the injected settings are there when first read.
  sortedItems = $derived.by(() =>
    sortItems({
      items: this.items,
      hiddenStatuses: this.settings.hiddenStatuses,
      searchQuery: this.searchQuery,
      activeFilter: this.activeFilter,
      pinnedKeys: this.pinnedKeys,
      sortMode: this.sortMode,
      statusOrder: this.statusOrder,
      lastWorkedAtByIssue: this.lastWorkedAtByIssue,
      activeIssueKey: this.activeIssueKey,
    }),
  );

  availableStatuses = $derived.by(() => availableStatuses(this.items, this.settings.hiddenStatuses, this.statusOrder));

  constructor(deps: TasksStoreDeps) {
    this.settings = deps.settings;
    this.reminder = deps.reminder;
  }

  async init(): Promise<void> {
    await this.reloadStatusOrder();
    const pins = parseStringArray(await settingsGet({ key: STORE_KEYS.pinnedIssues }));
    if (pins) this.pinnedKeys = new Set(pins);
    const mode = await settingsGet({ key: STORE_KEYS.taskSortMode });
    if (SORT_MODES.some((m) => m.mode === mode)) this.sortMode = mode as SortMode;
  }

  async reloadStatusOrder(): Promise<void> {
    const order = parseStringArray(await settingsGet({ key: STORE_KEYS.statusSortOrder }));
    if (order) this.statusOrder = order;
  }

  async saveStatusOrder(order: string[]): Promise<void> {
    this.statusOrder = order;
    await settingsSet({ key: STORE_KEYS.statusSortOrder, value: JSON.stringify(order) });
    await emit("settings-changed", {});
  }

  async refresh(options: { silent?: boolean } = {}): Promise<void> {
    const silent = options.silent ?? false;
    const generation = ++this.refreshGeneration;
    if (!silent) this.isLoading = true;
    this.error = null;
    try {
      const result = await jiraSearchIssues({ jql: this.settings.jqlFilter });
      if (generation !== this.refreshGeneration) return;
      this.items = result;
      this.answered = true;
      this.lastLoadedAt = Date.now();
      this.optimisticPushedByKey = {};
      this.reminder.seedStatuses(result);
      if (this.activeFilter !== "all") {
        const chip = lower(this.activeFilter);
        if (!result.some((i) => lower(i.status) === chip)) this.activeFilter = "all";
      }
      if (!silent) this.isLoading = false;
    } catch (e) {
      if (generation !== this.refreshGeneration) return;
      this.error = errorText(e);
      this.answered = true;
      if (!silent) this.isLoading = false;
    }
  }

  clear(): void {
    this.items = [];
    this.answered = false;
    this.error = null;
    this.searchQuery = "";
  }

  async setSortMode(mode: SortMode): Promise<void> {
    this.sortMode = mode;
    await settingsSet({ key: STORE_KEYS.taskSortMode, value: mode });
  }

  async togglePin(key: string): Promise<void> {
    const next = new Set(this.pinnedKeys);
    if (next.has(key)) next.delete(key);
    else {
      next.add(key);
      this.requestSpotlight(key);
    }
    this.pinnedKeys = next;
    await settingsSet({ key: STORE_KEYS.pinnedIssues, value: JSON.stringify([...next]) });
  }

  setActiveIssue(key: string | null, options: { spotlight?: boolean } = {}): void {
    this.activeIssueKey = key;
    if (key !== null && options.spotlight !== false && this.sortMode === "lastWorked") this.requestSpotlight(key);
  }

  requestSpotlight(key: string): void {
    this.spotlight = { key, seq: ++this.spotlightSeq };
  }

  clearSpotlight(): void {
    this.spotlight = null;
  }

  creditOptimisticPushed(key: string, seconds: number): void {
    if (!(seconds > 0)) return;
    this.optimisticPushedByKey = {
      ...this.optimisticPushedByKey,
      [key]: (this.optimisticPushedByKey[key] ?? 0) + seconds,
    };
  }

  setIssueStatus(key: string, status: string): void {
    if (!this.items.some((i) => i.issue_key === key)) return;
    this.items = this.items.map((i) => (i.issue_key === key ? { ...i, status } : i));
  }
}
