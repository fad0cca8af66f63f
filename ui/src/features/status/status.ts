// Display categories of Jira status names, by keyword, so that any workflow's
// statuses get a fitting colour without asking Jira for categories.
export type StatusCategory =
  "blocked" | "done" | "review" | "progress" | "reopened" | "ready" | "waiting" | "todo" | "neutral";

const RULES: [StatusCategory, string[]][] = [
  [
    "blocked",
    ["blocked", "block", "cancel", "won't do", "wont do", "won't fix", "wontfix", "rejected", "stalled", "abandoned"],
  ],
  ["done", ["done", "closed", "resolved", "complete", "released", "deployed", "shipped", "merged", "fixed"]],
  ["review", ["review", "qa", "testing", "verify", "verification", "uat", "approval"]],
  [
    "progress",
    [
      "in progress",
      "in dev",
      "in development",
      "doing",
      "implementing",
      "started",
      "wip",
      "active",
      "working",
      "ongoing",
    ],
  ],
  ["reopened", ["reopen"]],
  ["ready", ["ready for", "ready to", "ready "]],
  ["waiting", ["waiting", "pending", "on hold", "hold", "paused", "deferred", "icebox"]],
  ["todo", ["to do", "todo", "open", "backlog", "new", "selected", "ready", "draft", "triage", "planned"]],
];

export function classifyStatus(status: string | null | undefined): StatusCategory {
  const s = (status ?? "").toLowerCase().trim();
  if (!s) return "neutral";
  for (const [category, words] of RULES) if (words.some((w) => s.includes(w))) return category;
  return "neutral";
}

// Options of the status picker: names containing the typed text, those that
// start with it first, each group in locale order.
export function statusOptions(merged: readonly string[], typed: string): string[] {
  const q = typed.trim().toLowerCase();
  const matching = merged.filter((n) => n.toLowerCase().includes(q));
  const byName = (a: string, b: string) => a.toLowerCase().localeCompare(b.toLowerCase());
  if (!q) return [...matching].sort(byName);
  const starts = matching.filter((n) => n.toLowerCase().startsWith(q)).sort(byName);
  const rest = matching.filter((n) => !n.toLowerCase().startsWith(q)).sort(byName);
  return [...starts, ...rest];
}
