// What the calendar window asks of Jira beyond the worklog commands: the
// range import, other people's worklogs and the user search.
import { command } from "./define";
import type { ImportSummary } from "./jira";

// A worklog read from Jira for display only; never stored.
export interface ExternalWorklog {
  id: string;
  issue_key: string;
  issue_summary: string | null;
  started_at: string;
  duration_seconds: number;
  description: string;
  author_name: string;
  author_account_id: string;
  issue_parent_key: string | null;
  issue_parent_summary: string | null;
}

export interface JiraUserHit {
  accountId: string;
  displayName: string;
  emailAddress: string | null;
}

export const jiraImportWorklogsRange = command<{ dateFrom: string; dateTo: string }, ImportSummary>(
  "jira_import_worklogs_range",
);
export const jiraFetchIssueWorklogs = command<{ issueKeys: string[]; dateFrom: string; dateTo: string }, ExternalWorklog[]>(
  "jira_fetch_issue_worklogs",
);
export const jiraFetchUserWorklogs = command<
  { accountId: string; authorName: string; dateFrom: string; dateTo: string },
  ExternalWorklog[]
>("jira_fetch_user_worklogs");
export const jiraSearchUsers = command<{ query: string; maxResults?: number }, JiraUserHit[]>("jira_search_users");
