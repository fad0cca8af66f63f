// The Jira search of a task picker, and the one it runs for the empty query
// when it opens. A form that shows and hides its picker keeps one
// `OpeningSearch`, so that search runs the first time the picker opens and
// later openings show its answer again without asking Jira.
import { jiraSearchIssues } from "../../lib/commands";
import { issueSearchJql } from "../../lib/jira";
import type { JiraIssue } from "./tasksStore.svelte";

export function searchIssues(query: string): Promise<JiraIssue[]> {
  return jiraSearchIssues({ jql: issueSearchJql(query), maxResults: 20 });
}

export class OpeningSearch {
  // The newest answer for the empty query, null until one came.
  issues: JiraIssue[] | null = null;
  #running: Promise<JiraIssue[]> | null = null;

  // The answer of the one search for the empty query: a picker opened again
  // while it runs waits for the same answer. A failed one is asked again at
  // the next opening.
  run(): Promise<JiraIssue[]> {
    this.#running ??= searchIssues("").then(
      (found) => (this.issues = found),
      (e: unknown) => {
        this.#running = null;
        throw e;
      },
    );
    return this.#running;
  }
}
