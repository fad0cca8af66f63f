// Calendar meetings and rules: the undecided meetings of a date range,
// logging a meeting as a worklog, ignoring and restoring meetings and series,
// bind rules and the context of the meeting matcher.
import { command, command0 } from "./define";

// One undecided meeting of calendar_events_range.
export interface CalendarEventView {
  id: number;
  account_id: number;
  provider: "google" | "microsoft" | "apple";
  calendar_name: string;
  calendar_color: string | null;
  external_id: string;
  series_id: string | null;
  title: string;
  text_snippet: string;
  starts_at: string;
  ends_at: string;
  all_day: boolean;
  my_response: "accepted" | "tentative" | "declined" | "none";
  transparency: "busy" | "free";
  is_online_meeting: boolean;
}

// Where the issue of a logged meeting came from.
export type MeetingIssueSource = "manual" | "rule_series" | "rule_title" | "key" | "keyword" | "default";

// The worklog a logged meeting became, in the form of the worklog list.
export interface MeetingWorklog {
  id: number;
  issue_key: string;
  started_at: string;
  duration_seconds: number;
  description: string;
  sync_status: string;
  jira_worklog_id: string | null;
  sync_error: string | null;
  created_at: string;
  updated_at: string;
  issue_summary: string | null;
  issue_parent_key: string | null;
  issue_parent_summary: string | null;
  issue_status: string | null;
  calendar_event_title: string | null;
  calendar_event_color: string | null;
}

// The series rule as it was before an ignore (snake_case: handed back whole).
export interface RuleBefore {
  issue_key: string | null;
  hits: number;
  last_used_at: string;
  title: string | null;
}

export interface SeriesRuleChange {
  series_id: string;
  before: RuleBefore | null;
}

// What an ignore changed; calendar_undo_ignore takes it back unchanged.
export interface IgnoreReceipt {
  event_id: number;
  series_rule: SeriesRuleChange | null;
}

export interface CalendarIgnoredView {
  event_id: number;
  title: string;
  starts_at: string;
  ends_at: string;
  all_day: boolean;
}

// A bind rule; a series rule without an issue hides its series.
export interface CalendarRuleView {
  id: number;
  match_kind: "series" | "title";
  match_value: string;
  issue_key: string | null;
  hits: number;
  last_used_at: string;
  title: string | null;
}

export interface MatchIssue {
  issue_key: string;
  summary: string;
  parent_summary: string | null;
  labels: string[];
  status: string | null;
  last_worked_at: string | null;
}

export interface MatchContext {
  issues: MatchIssue[];
  rules: CalendarRuleView[];
  project_keys: string[];
  default_issue_key: string | null;
}

// Dates are local "YYYY-MM-DD", both ends included.
export const calendarEventsRange = command<{ dateFrom: string; dateTo: string }, CalendarEventView[]>(
  "calendar_events_range",
);
export const calendarLogEvent = command<
  { eventId: number; issueKey: string; source: MeetingIssueSource; remember: boolean },
  MeetingWorklog
>("calendar_log_event");
export const calendarIgnoreEvent = command<{ eventId: number; alwaysForSeries: boolean }, IgnoreReceipt>(
  "calendar_ignore_event",
);
export const calendarUndoIgnore = command<{ receipt: IgnoreReceipt }, null>("calendar_undo_ignore");
export const calendarRestoreEvent = command<{ eventId: number }, null>("calendar_restore_event");
export const calendarRestoreSeries = command<{ ruleId: number }, null>("calendar_restore_series");
export const calendarIgnoredList = command0<CalendarIgnoredView[]>("calendar_ignored_list");
export const calendarRulesList = command0<CalendarRuleView[]>("calendar_rules_list");
export const calendarRuleDelete = command<{ ruleId: number }, null>("calendar_rule_delete");
export const calendarMatchContext = command0<MatchContext>("calendar_match_context");
