// Searching Jira issues by JQL (the issue pickers).
import type { JiraIssue } from "./jira";
import { command } from "./define";

export const jiraSearchIssues = command<{ jql: string; maxResults?: number }, JiraIssue[]>("jira_search_issues");
