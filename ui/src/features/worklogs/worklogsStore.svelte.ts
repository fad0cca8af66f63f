// The local worklogs a view is looking at, the per-issue figures the task list
// shows, the Work Logs tab's selection, and every interface operation that
// changes worklogs. Each operation calls the core and then re-reads, so the
// list is always the core's answer; the one exception is a note being typed,
// which shows at once and is saved 500 ms after the last keystroke.
import { emit } from "../../lib/bridge";
import * as core from "../../lib/commands";
import type { ImportSummary, PushSummary } from "../../lib/commands/jira";
import type { Worklog, WorklogFilter } from "../../lib/commands/worklogs";
import { errorText } from "../../lib/errors";
import type { TasksStoreImpl } from "../tasks/tasksStore.svelte";

export type { Worklog, WorklogFilter, PushSummary, ImportSummary };

export const NOTE_SAVE_DELAY_MS = 500;

export interface DeleteSummary {
  total: number;
  success: number;
  failed: number;
  errors: string[];
}

type Bump = [issueKey: string, seconds: number];

// The thin command functions other views call directly.
export const getWorklogs = (filter: WorklogFilter | null) => core.getWorklogs({ filter });
export const getDayTotalSeconds = (date: string) => core.getDayTotalSeconds({ date });
export const getPendingSecondsByIssue = () => core.getPendingSecondsByIssue();
export const getLastWorkedAtByIssue = () => core.getLastWorkedAtByIssue();

// A deleted worklog may have been a logged meeting: windows showing calendar data reload it.
function calendarEventsFreed(): void {
  emit("settings-changed", { refreshCalendar: true }).catch(() => {});
}

export interface WorklogsStoreDeps {
  // The task list shows when each issue was last worked and what was just pushed.
  tasks: Pick<TasksStoreImpl, "lastWorkedAtByIssue" | "creditOptimisticPushed">;
}

export class WorklogsStoreImpl {
  private readonly tasks: WorklogsStoreDeps["tasks"];

  constructor(deps: WorklogsStoreDeps) {
    this.tasks = deps.tasks;
  }

  items = $state.raw<Worklog[]>([]);
  selectedIds = $state.raw<Set<number>>(new Set());
  pendingSecondsByIssue = $state.raw<Record<string, number>>({});
  lastFilter: WorklogFilter | undefined = undefined;
  descTimers = new Map<number, ReturnType<typeof setTimeout>>();
  // The note waiting in each pending save, kept even when its row leaves the list.
  private pendingNotes = new Map<number, string>();

  get selectedCount(): number {
    return this.selectedIds.size;
  }

  async refresh(filter?: WorklogFilter): Promise<void> {
    if (filter) this.lastFilter = filter;
    const [list, pending, lastWorked] = await Promise.allSettled([
      core.getWorklogs({ filter: this.lastFilter ?? null }),
      core.getPendingSecondsByIssue(),
      core.getLastWorkedAtByIssue(),
    ]);
    if (list.status === "fulfilled") this.items = this.withTypedNotes(list.value);
    else console.error("Failed to fetch worklogs:", list.reason);
    if (pending.status === "fulfilled") this.pendingSecondsByIssue = pending.value;
    else console.error("Failed to fetch pending aggregate:", pending.reason);
    if (lastWorked.status === "fulfilled") this.tasks.lastWorkedAtByIssue = lastWorked.value;
    else console.error("Failed to fetch last-worked aggregate:", lastWorked.reason);
  }

  // A note still waiting for its save is newer than any list the core answers.
  private withTypedNotes(list: Worklog[]): Worklog[] {
    if (this.pendingNotes.size === 0) return list;
    return list.map((w) => {
      const typed = this.pendingNotes.get(w.id);
      return typed === undefined ? w : { ...w, description: typed };
    });
  }

  async refreshPendingAggregate(): Promise<void> {
    const [pending, lastWorked] = await Promise.allSettled([
      core.getPendingSecondsByIssue(),
      core.getLastWorkedAtByIssue(),
    ]);
    if (pending.status === "fulfilled") this.pendingSecondsByIssue = pending.value;
    else console.error("Failed to refresh pending aggregate:", pending.reason);
    if (lastWorked.status === "fulfilled") this.tasks.lastWorkedAtByIssue = lastWorked.value;
    else console.error("Failed to refresh last-worked aggregate:", lastWorked.reason);
  }

  async create(issueKey: string, startedAt: string, durationSeconds: number, description: string): Promise<Worklog> {
    const created = await core.createWorklog({ issueKey, startedAt, durationSeconds, description });
    await this.refresh();
    return created;
  }

  async update(
    id: number,
    issueKey: string | undefined,
    durationSeconds: number | undefined,
    description: string | undefined,
    startedAt: string | undefined,
  ): Promise<void> {
    await core.updateWorklog({ id, issueKey, durationSeconds, description, startedAt });
    await this.refresh();
  }

  // A value left undefined is not sent: the core keeps it as it is.
  async updateAndSync(
    id: number,
    durationSeconds: number | undefined,
    description: string | undefined,
    startedAt: string | undefined,
  ): Promise<void> {
    await core.jiraUpdateWorklog({ worklogId: id, durationSeconds, description, startedAt });
    await this.refresh();
  }

  // A move may have deleted the Jira worklog and kept it locally as pending, so
  // the list is re-read whatever the outcome.
  async moveAndSync(
    id: number,
    newIssueKey: string,
    durationSeconds: number | undefined,
    description: string | undefined,
    startedAt: string | undefined,
  ): Promise<void> {
    try {
      await core.jiraMoveWorklog({ worklogId: id, newIssueKey, durationSeconds, description, startedAt });
    } finally {
      await this.refresh();
    }
  }

  async remove(id: number): Promise<void> {
    await core.deleteWorklog({ id });
    calendarEventsFreed();
    this.unselect(id);
    await this.refresh();
  }

  async removeFromJira(id: number): Promise<void> {
    await core.jiraDeleteWorklog({ worklogId: id });
    calendarEventsFreed();
    this.unselect(id);
    await this.refresh();
  }

  async importFromJira(date: string): Promise<ImportSummary> {
    const summary = await core.jiraImportWorklogs({ date });
    await this.refresh();
    return summary;
  }

  snapshotForBump(ids: readonly number[]): Bump[] {
    const out: Bump[] = [];
    for (const id of ids) {
      const w = this.items.find((x) => x.id === id);
      if (w && w.sync_status !== "synced") out.push([w.issue_key, w.duration_seconds]);
    }
    return out;
  }

  applyBump(bumps: readonly Bump[]): void {
    for (const [key, seconds] of bumps) this.tasks.creditOptimisticPushed(key, seconds);
  }

  async push(id: number, fallback?: { issueKey: string; seconds: number }): Promise<void> {
    let bumps = this.snapshotForBump([id]);
    if (!this.items.some((w) => w.id === id) && fallback) bumps = [[fallback.issueKey, fallback.seconds]];
    try {
      await core.jiraPushWorklog({ worklogId: id });
    } catch (e) {
      // The push stored its failure on the row: show it there, not only in the toast.
      await this.refresh().catch(() => {});
      throw e;
    }
    this.unselect(id);
    await this.refresh();
    this.applyBump(bumps);
  }

  async pushSelected(): Promise<PushSummary> {
    const ids = [...this.selectedIds];
    const ok: number[] = [];
    const errors: string[] = [];
    for (const id of ids) {
      try {
        await core.jiraPushWorklog({ worklogId: id });
        ok.push(id);
      } catch (e) {
        errors.push(errorText(e));
      }
    }
    const bumps = this.snapshotForBump(ok);
    this.clearSelection();
    await this.refresh();
    this.applyBump(bumps);
    return { total: ids.length, success: ok.length, failed: ids.length - ok.length, errors, successful_ids: ok };
  }

  async deleteSelected(): Promise<DeleteSummary> {
    const ids = [...this.selectedIds];
    let success = 0;
    const errors: string[] = [];
    for (const id of ids) {
      try {
        await core.deleteWorklog({ id });
        success++;
      } catch (e) {
        errors.push(errorText(e));
      }
    }
    this.clearSelection();
    if (success > 0) calendarEventsFreed();
    await this.refresh();
    return { total: ids.length, success, failed: ids.length - success, errors };
  }

  pushAll(date: string): Promise<PushSummary> {
    return this.pushPending(() => core.jiraPushAllPending({ date }));
  }

  pushAllRange(dateFrom: string, dateTo: string): Promise<PushSummary> {
    return this.pushPending(() => core.jiraPushPendingRange({ dateFrom, dateTo }));
  }

  private async pushPending(call: () => Promise<PushSummary>): Promise<PushSummary> {
    const noted = new Map<number, Bump>();
    for (const w of this.items) if (w.sync_status !== "synced") noted.set(w.id, [w.issue_key, w.duration_seconds]);
    const summary = await call();
    this.clearSelection();
    await this.refresh();
    this.applyBump(summary.successful_ids.flatMap((id) => (noted.has(id) ? [noted.get(id)!] : [])));
    return summary;
  }

  updateDescription(id: number, description: string): void {
    this.items = this.items.map((w) => (w.id === id ? { ...w, description } : w));
    const pending = this.descTimers.get(id);
    if (pending !== undefined) clearTimeout(pending);
    this.pendingNotes.set(id, description);
    this.descTimers.set(
      id,
      setTimeout(() => {
        this.descTimers.delete(id);
        this.pendingNotes.delete(id);
        core.updateWorklog({ id, description }).catch((e) => {
          console.error(`Failed to save description for worklog ${id}:`, e);
        });
      }, NOTE_SAVE_DELAY_MS),
    );
  }

  // Saves every note still waiting, at once, with the text the user typed:
  // neither a refreshed list nor the row's leaving it (another day is shown
  // now) changes what is saved.
  async flushPendingDescriptions(): Promise<void> {
    const saves: Promise<void>[] = [];
    for (const [id, timer] of this.descTimers) {
      clearTimeout(timer);
      const description = this.pendingNotes.get(id);
      if (description === undefined) continue;
      saves.push(
        core.updateWorklog({ id, description }).then(
          () => {},
          (e) => console.error(`Failed to flush description for worklog ${id}:`, e),
        ),
      );
    }
    this.descTimers.clear();
    this.pendingNotes.clear();
    await Promise.all(saves);
  }

  toggleSelect(id: number): void {
    const next = new Set(this.selectedIds);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.selectedIds = next;
  }

  clearSelection(): void {
    this.selectedIds = new Set();
  }

  private unselect(id: number): void {
    if (!this.selectedIds.has(id)) return;
    const next = new Set(this.selectedIds);
    next.delete(id);
    this.selectedIds = next;
  }
}
