// Local teams and members, and the Jira reads the team statistics window makes.
import { command, command0 } from "./define";

export interface Team {
  id: string;
  name: string;
  color: string;
  sort_order: number;
}

export interface TeamMember {
  account_id: string;
  display_name: string;
  email: string | null;
  avatar_url: string | null;
}

// A user as the user search finds them (the name is always present).
export interface FoundJiraUser {
  accountId: string;
  displayName: string;
  emailAddress?: string | null;
  avatarUrls?: Record<string, string> | null;
  accountType?: string | null;
}

// One worklog someone wrote in Jira, with its issue's summary and parent.
export interface ExternalWorklog {
  id: string;
  issue_key: string;
  issue_summary: string | null;
  started_at: string;
  duration_seconds: number;
  description: string;
  author_name: string;
  author_account_id: string;
  issue_parent_key?: string | null;
  issue_parent_summary?: string | null;
}

// The issue fields the statistics read.
export interface TeamIssue {
  issue_key: string;
  summary: string;
  status: string | null;
  project_key: string;
  parent_key: string | null;
  parent_summary: string | null;
  original_estimate_seconds: number | null;
  [key: string]: unknown;
}

// Present in an answer of colleagues' worklogs only when figures are missing:
// the search stopped at its issue cap while Jira had more, or some issues'
// worklog lists could not be read.
export interface WorklogsIncomplete {
  search_capped: boolean;
  failed_issue_keys: string[];
}

export interface TeamWorklogsResult {
  worklogs: ExternalWorklog[];
  issues: TeamIssue[];
  missing_account_ids: string[];
  failed_issue_keys?: string[];
  incomplete?: WorklogsIncomplete;
}

// The answer of the user and issue reads of the calendar window.
export interface ExternalWorklogsResult {
  worklogs: ExternalWorklog[];
  incomplete?: WorklogsIncomplete;
}

export const teamsList = command0<Team[]>("teams_list");
export const teamsCreate = command<{ name: string }, Team>("teams_create");
export const teamsRename = command<{ id: string; name: string }, Team>("teams_rename");
export const teamsDelete = command<{ id: string }, null>("teams_delete");
export const teamsSelectedGet = command0<string[]>("teams_selected_get");
export const teamsSelectedSet = command<{ ids: string[] }, null>("teams_selected_set");
export const teamMembersList = command<{ teamId: string }, TeamMember[]>("team_members_list");
export const teamMembersAdd = command<{ teamId: string; member: TeamMember }, null>("team_members_add");
export const teamMembersRemove = command<{ teamId: string; accountId: string }, null>("team_members_remove");

export const jiraSearchUsers = command<{ query: string; maxResults?: number }, FoundJiraUser[]>("jira_search_users");
export const jiraFetchTeamWorklogs = command<
  { accountIds: string[]; dateFrom: string; dateTo: string; includeEstimates: boolean },
  TeamWorklogsResult
>("jira_fetch_team_worklogs");
