// The task list's store. Its loading, searching and ordering arrive with Jira
// synchronisation; until then the frame sees an empty list that was never
// loaded, and the operations it calls leave it so.

// A Jira issue as the issue search answers it (the fields the frame's pieces read).
export interface JiraIssue {
  issue_key: string;
  summary: string;
  issue_type?: string | null;
  [field: string]: unknown;
}

class TasksStoreImpl {
  items = $state<JiraIssue[]>([]);
  isLoading = $state(false);
  // Epoch milliseconds of the last successful refresh; 0 before the first.
  lastLoadedAt = 0;

  async init(): Promise<void> {}
  async reloadStatusOrder(): Promise<void> {}
  async refresh(_options: { silent?: boolean } = {}): Promise<void> {}
  clear(): void {
    this.items = [];
  }
}

export const TasksStore = new TasksStoreImpl();
