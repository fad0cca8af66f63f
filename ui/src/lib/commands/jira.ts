// Jira records of the task list and the Jira commands of synchronisation:
// statuses and transitions, and the worklog pushes, edits and imports. The
// connection's commands are in jiraConnection.ts, the issue search in issueSearch.ts.
import { command, command0 } from "./define";

export interface JiraIssue {
  issue_key: string;
  summary: string;
  project_key?: string | null;
  status?: string | null;
  issue_type?: string | null;
  original_estimate_seconds?: number | null;
  parent_key?: string | null;
  parent_summary?: string | null;
  priority?: string | null;
  due_date?: string | null;
  time_spent_seconds?: number | null;
  created?: string | null;
  updated?: string | null;
  labels?: string[] | null;
}

export interface JiraTransition {
  id: string;
  name: string;
  to_status_name: string;
  has_required_fields: boolean;
}

export interface PushSummary {
  total: number;
  success: number;
  failed: number;
  errors: string[];
  successful_ids: number[];
}

export interface ImportSummary {
  imported: number;
  updated: number;
  deleted: number;
  skipped: number;
  issues_checked: number;
  warnings: string[];
}

interface WorklogEdit {
  worklogId: number;
  durationSeconds?: number;
  description?: string;
  startedAt?: string;
}

// Issues, statuses and transitions.
export const jiraListStatuses = command0<string[]>("jira_list_statuses");
export const jiraGetTransitions = command<{ issueKey: string }, JiraTransition[]>("jira_get_transitions");
export const jiraApplyTransition = command<{ issueKey: string; transitionId: string }, null>("jira_apply_transition");

// Worklogs in Jira.
export const jiraPushWorklog = command<{ worklogId: number }, null>("jira_push_worklog");
export const jiraPushAllPending = command<{ date: string }, PushSummary>("jira_push_all_pending");
export const jiraPushPendingRange = command<{ dateFrom: string; dateTo: string }, PushSummary>(
  "jira_push_pending_range",
);
export const jiraPushPendingStale = command<{ olderThanHours: number }, PushSummary>("jira_push_pending_stale");
export const jiraUpdateWorklog = command<WorklogEdit, null>("jira_update_worklog");
export const jiraMoveWorklog = command<WorklogEdit & { newIssueKey: string }, null>("jira_move_worklog");
export const jiraDeleteWorklog = command<{ worklogId: number }, null>("jira_delete_worklog");
export const jiraImportWorklogs = command<{ date: string }, ImportSummary>("jira_import_worklogs");
