// Local worklog commands: listing, editing and the per-issue totals.
import type { ErrorCode } from "../errors";
import { command, command0 } from "./define";

export type SyncStatus = "pending" | "synced" | "error";

export interface Worklog {
  id: number;
  issue_key: string;
  started_at: string;
  duration_seconds: number;
  description: string;
  sync_status: SyncStatus;
  jira_worklog_id: string | null;
  sync_error: string | null;
  // The code of sync_error; null without an error, or for a push that failed before codes were kept.
  sync_error_code: ErrorCode | null;
  created_at: string;
  updated_at: string;
  issue_summary: string | null;
  issue_parent_key: string | null;
  issue_parent_summary: string | null;
  issue_status: string | null;
  calendar_event_title: string | null;
  calendar_event_color: string | null;
}

export interface WorklogFilter {
  issue_key?: string;
  sync_status?: SyncStatus;
  date?: string;
  date_from?: string;
  date_to?: string;
}

export interface WorklogChanges {
  id: number;
  issueKey?: string;
  durationSeconds?: number;
  description?: string;
  startedAt?: string;
}

export const getWorklogs = command<{ filter: WorklogFilter | null }, Worklog[]>("get_worklogs");
export const createWorklog = command<
  { issueKey: string; startedAt: string; durationSeconds: number; description: string },
  Worklog
>("create_worklog");
export const updateWorklog = command<WorklogChanges, null>("update_worklog");
export const deleteWorklog = command<{ id: number }, null>("delete_worklog");
export const getPendingSecondsByIssue = command0<Record<string, number>>("get_pending_seconds_by_issue");
export const getLastWorkedAtByIssue = command0<Record<string, number>>("get_last_worked_at_by_issue");
export const getDayTotalSeconds = command<{ date: string }, number>("get_day_total_seconds");
