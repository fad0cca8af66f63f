// The colour family of a Jira status name, for the shared status badges: the
// first family with a keyword contained in the lower-cased, trimmed name.
export type StatusTone =
  | "blocked"
  | "done"
  | "review"
  | "progress"
  | "reopened"
  | "ready"
  | "waiting"
  | "todo"
  | "neutral";

const WORDS: [StatusTone, string[]][] = [
  ["blocked", ["blocked", "block", "cancel", "won't do", "wont do", "won't fix", "wontfix", "rejected", "stalled", "abandoned"]],
  ["done", ["done", "closed", "resolved", "complete", "released", "deployed", "shipped", "merged", "fixed"]],
  ["review", ["review", "qa", "testing", "verify", "verification", "uat", "approval"]],
  ["progress", ["in progress", "in dev", "in development", "doing", "implementing", "started", "wip", "active", "working", "ongoing"]],
  ["reopened", ["reopen"]],
  ["ready", ["ready for", "ready to", "ready "]],
  ["waiting", ["waiting", "pending", "on hold", "hold", "paused", "deferred", "icebox"]],
  ["todo", ["to do", "todo", "open", "backlog", "new", "selected", "ready", "draft", "triage", "planned"]],
];

export function statusTone(status: string | null | undefined): StatusTone {
  if (!status) return "neutral";
  const s = status.toLowerCase().trim();
  if (!s) return "neutral";
  for (const [tone, words] of WORDS) if (words.some((w) => s.includes(w))) return tone;
  return "neutral";
}
