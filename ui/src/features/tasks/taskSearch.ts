// The rows of the task picker: the loaded task list filtered locally, then the
// search's results that the local list doesn't hold.
import type { JiraIssue } from "./tasksStore.svelte";

export function localMatches(items: readonly JiraIssue[], text: string): JiraIssue[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...items];
  return items.filter((i) => i.issue_key.toLowerCase().includes(q) || (i.summary ?? "").toLowerCase().includes(q));
}

export function pickerRows(local: readonly JiraIssue[], remote: readonly JiraIssue[]): JiraIssue[] {
  const keys = new Set(local.map((i) => i.issue_key));
  return [...local, ...remote.filter((i) => !keys.has(i.issue_key))];
}

// The summary split around the first occurrence of the search text (any case).
export function highlightParts(summary: string, text: string): { before: string; match: string; after: string } {
  const q = text.trim();
  const at = q ? summary.toLowerCase().indexOf(q.toLowerCase()) : -1;
  if (at < 0) return { before: summary, match: "", after: "" };
  return { before: summary.slice(0, at), match: summary.slice(at, at + q.length), after: summary.slice(at + q.length) };
}
