// What the calendar window asks of Jira beyond the worklog commands: the
// range import, other people's worklogs and the user search.
import { command } from "./define";
import type { ImportSummary } from "./jira";
import type { ExternalWorklogsResult } from "./teams";

// Other people's worklogs (display only, never stored) and the user search
// are shared with team statistics.
export type {
  ExternalWorklog,
  ExternalWorklogsResult,
  FoundJiraUser as JiraUserHit,
  WorklogsIncomplete,
} from "./teams";

export const jiraImportWorklogsRange = command<{ dateFrom: string; dateTo: string }, ImportSummary>(
  "jira_import_worklogs_range",
);
export const jiraFetchIssueWorklogs = command<
  { issueKeys: string[]; dateFrom: string; dateTo: string },
  ExternalWorklogsResult
>("jira_fetch_issue_worklogs");
export const jiraFetchUserWorklogs = command<
  { accountId: string; authorName: string; dateFrom: string; dateTo: string },
  ExternalWorklogsResult
>("jira_fetch_user_worklogs");
