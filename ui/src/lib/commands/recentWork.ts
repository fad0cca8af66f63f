// Recent work: what the signed-in user did in Jira on a range of local dates.
import { command } from "./define";

export type TouchKind = "status" | "field" | "comment" | "created";
export type StatusCategory = "todo" | "in_progress" | "done" | "unknown";

export interface TouchTransition {
  fromStatusId: string | null;
  toStatusId: string | null;
  fromCategory: StatusCategory;
  toCategory: StatusCategory;
}

export interface TouchEvent {
  // As Jira wrote it, e.g. 2024-03-05T10:15:30.000+0100.
  timestamp: string;
  issue_key: string;
  kind: TouchKind;
  label: string | null;
  transition: TouchTransition | null;
}

export interface RecentIssueInfo {
  issue_key: string;
  summary: string;
  status: string | null;
  issue_type: string | null;
  parent_key: string | null;
  parent_summary: string | null;
}

// Why an answer may be incomplete; always present.
export interface RecentTouchesPartial {
  searchCapped: boolean;
  incompleteIssueKeys: string[];
  repairCapped: boolean;
  statusCategoriesUnavailable: boolean;
  droppedTimestamps: number;
}

export interface RecentTouchesResponse {
  touches: TouchEvent[];
  issues: RecentIssueInfo[];
  partial: RecentTouchesPartial;
}

// `from` and `to` are local dates (2024-03-05), both inclusive.
export const jiraFetchRecentTouches = command<{ from: string; to: string }, RecentTouchesResponse>(
  "jira_fetch_recent_touches",
);
