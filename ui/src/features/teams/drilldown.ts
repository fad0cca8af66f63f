// The drill-downs of the breakdown lists: a row's worklogs grouped by issue
// or by author, largest first (equal times in the order met).
import type { ExternalWorklog, TeamIssue } from "../../lib/commands";
import { issueProjectKey } from "./engine";

export interface IssueBlock {
  issue_key: string;
  summary: string;
  total_seconds: number;
  worklogs: ExternalWorklog[];
}

export interface AuthorBlock {
  account_id: string;
  name: string;
  total_seconds: number;
  worklogs: ExternalWorklog[];
}

const byStart = (a: ExternalWorklog, b: ExternalWorklog) =>
  a.started_at < b.started_at ? -1 : a.started_at > b.started_at ? 1 : 0;

function group<B extends { total_seconds: number; worklogs: ExternalWorklog[] }>(
  worklogs: readonly ExternalWorklog[],
  keyOf: (w: ExternalWorklog) => string,
  make: (w: ExternalWorklog) => B,
): B[] {
  const blocks = new Map<string, B>();
  for (const w of worklogs) {
    const k = keyOf(w);
    let b = blocks.get(k);
    if (!b) blocks.set(k, (b = make(w)));
    b.total_seconds += w.duration_seconds;
    b.worklogs.push(w);
  }
  const out = [...blocks.values()].sort((a, b) => b.total_seconds - a.total_seconds);
  for (const b of out) b.worklogs.sort(byStart);
  return out;
}

export function hasText(w: ExternalWorklog): boolean {
  return w.description.trim() !== "";
}

// One person's worklogs by issue; an issue's summary is that of its first worklog.
export function personBlocks(worklogs: readonly ExternalWorklog[], accountId: string): IssueBlock[] {
  return group(
    worklogs.filter((w) => w.author_account_id === accountId),
    (w) => w.issue_key,
    (w) => ({ issue_key: w.issue_key, summary: w.issue_summary ?? "", total_seconds: 0, worklogs: [] }),
  );
}

// One issue's worklogs by author.
export function authorBlocks(worklogs: readonly ExternalWorklog[], issueKey: string): AuthorBlock[] {
  return group(
    worklogs.filter((w) => w.issue_key === issueKey),
    (w) => w.author_account_id,
    (w) => ({
      account_id: w.author_account_id,
      name: w.author_name || w.author_account_id,
      total_seconds: 0,
      worklogs: [],
    }),
  );
}

// The issues of an epic ("" for issues without a parent) or of a project.
export function groupBlocks(
  worklogs: readonly ExternalWorklog[],
  issues: readonly TeamIssue[],
  kind: "epic" | "project",
  key: string,
): IssueBlock[] {
  const byKey = new Map(issues.map((i) => [i.issue_key, i]));
  const belongs = (w: ExternalWorklog) => {
    const issue = byKey.get(w.issue_key);
    return kind === "epic" ? (issue?.parent_key ?? "") === key : issueProjectKey(w.issue_key, issue) === key;
  };
  return group(
    worklogs.filter(belongs),
    (w) => w.issue_key,
    (w) => ({
      issue_key: w.issue_key,
      summary: byKey.get(w.issue_key)?.summary ?? w.issue_summary ?? "",
      total_seconds: 0,
      worklogs: [],
    }),
  );
}
