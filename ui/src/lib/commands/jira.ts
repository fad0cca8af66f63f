// Jira commands: connection, sign-in through the vendor service, issue search,
// statuses and transitions, and the worklog pushes, edits and imports.
import { command, command0 } from "./define";

export interface JiraUser {
  accountId: string;
  displayName?: string | null;
  emailAddress?: string | null;
  avatarUrls?: Record<string, string> | null;
  accountType?: string | null;
}

export interface JiraSite {
  cloud_id: string;
  name: string;
  url: string;
}

export interface JiraOauthStart {
  device_code: string;
  authorize_url: string;
  expires_in: number;
  interval: number;
}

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

// Connection.
export const jiraTestConnection = command<{ baseUrl: string; email: string; apiToken: string }, JiraUser>(
  "jira_test_connection",
);
export const jiraGetMyself = command0<JiraUser>("jira_get_myself");
export const jiraResolveSiteUrl = command0<string>("jira_resolve_site_url");
export const jiraOauthStart = command0<JiraOauthStart>("jira_oauth_start");
export const jiraOauthPoll = command<{ deviceCode: string }, { status: string }>("jira_oauth_poll");
export const jiraOauthListSites = command0<JiraSite[]>("jira_oauth_list_sites");
export const jiraOauthSelectSite = command<{ cloudId: string; siteUrl: string }, JiraUser>("jira_oauth_select_site");

// Issues, statuses and transitions.
export const jiraSearchIssues = command<{ jql: string; maxResults?: number }, JiraIssue[]>("jira_search_issues");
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
