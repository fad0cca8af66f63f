// The interface's cache of the Jira site's status names, merged with the
// statuses of the loaded tasks. It is fetched only when a status picker opens.
import { jiraListStatuses } from "../../lib/commands/jira";
import { errorText } from "../../lib/errors";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";
import type { TasksStoreImpl } from "../tasks/tasksStore.svelte";

export interface StatusesStoreDeps {
  // The loaded tasks, whose statuses are known without asking the site.
  tasks: Pick<TasksStoreImpl, "items">;
  // The site's names are dropped when the Jira connection changes.
  connection: Pick<SettingsStoreImpl, "onConnectionChange">;
}

function uniqueCaseless(names: Iterable<string | null | undefined>): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const n of names) {
    if (!n) continue;
    const k = n.toLowerCase();
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(n);
  }
  return out;
}

export class StatusesStoreImpl {
  private readonly tasks: StatusesStoreDeps["tasks"];

  constructor(deps: StatusesStoreDeps) {
    this.tasks = deps.tasks;
    deps.connection.onConnectionChange(() => this.invalidate());
  }

  instanceStatuses = $state.raw<string[]>([]);
  loaded = $state(false);
  loading = $state(false);
  error = $state<string | null>(null);

  get localStatuses(): string[] {
    return uniqueCaseless(this.tasks.items.map((i) => i.status));
  }

  get merged(): string[] {
    return uniqueCaseless([...this.localStatuses, ...this.instanceStatuses]).sort((a, b) =>
      a.toLowerCase().localeCompare(b.toLowerCase()),
    );
  }

  async ensureLoaded(): Promise<void> {
    if (this.loaded || this.loading) return;
    this.loading = true;
    this.error = null;
    try {
      this.instanceStatuses = await jiraListStatuses();
      this.loaded = true;
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.loading = false;
    }
  }

  invalidate(): void {
    this.loaded = false;
    this.loading = false;
    this.instanceStatuses = [];
    this.error = null;
  }
}
