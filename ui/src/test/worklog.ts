// A worklog record as the core returns it, for tests.
import type { Worklog } from "../lib/commands/worklogs";

export function worklog(
  id: number,
  started_at: string,
  duration_seconds: number,
  sync_status: Worklog["sync_status"] = "pending",
  extra: Partial<Worklog> = {},
): Worklog {
  return {
    id,
    issue_key: `ZEN-${id}`,
    started_at,
    duration_seconds,
    description: "",
    sync_status,
    jira_worklog_id: null,
    sync_error: null,
    sync_error_code: null,
    created_at: "",
    updated_at: "",
    issue_summary: null,
    issue_parent_key: null,
    issue_parent_summary: null,
    issue_status: null,
    calendar_event_title: null,
    calendar_event_color: null,
    ...extra,
  };
}
