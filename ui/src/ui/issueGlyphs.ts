// Which icon an issue type and a priority get.

export type IssueKind = "bug" | "story" | "epic" | "subtask" | "task";
export type PriorityLevel = "urgent" | "high" | "medium" | "low";

export function issueTypeKind(type: string | null | undefined): IssueKind {
  const t = (type ?? "").toLowerCase();
  if (t.includes("bug")) return "bug";
  if (t.includes("story")) return "story";
  if (t.includes("epic")) return "epic";
  if (t.includes("sub") && t.includes("task")) return "subtask";
  return "task";
}

// The type's tooltip. Unlike the icon, a type needs only "sub" to read as a
// sub-task ("Sub-Aufgabe", "Sub-bug" are sub-tasks to the reader).
export function issueTypeLabel(type: string | null | undefined): string {
  const t = (type ?? "").toLowerCase();
  if (t.includes("bug")) return "Bug";
  if (t.includes("story")) return "Story";
  if (t.includes("epic")) return "Epic";
  if (t.includes("sub")) return "Subtask";
  return "Task";
}

const PRIORITY_LABELS: Record<PriorityLevel, string> = {
  urgent: "Urgent priority",
  high: "High priority",
  medium: "Medium priority",
  low: "Low priority",
};

export function priorityLabel(priority: string | null | undefined): string {
  return PRIORITY_LABELS[priorityLevel(priority)];
}

export function priorityLevel(priority: string | null | undefined): PriorityLevel {
  const p = (priority ?? "").toLowerCase();
  if (["highest", "urgent", "critical", "blocker"].some((w) => p.includes(w))) return "urgent";
  if (["high", "major"].some((w) => p.includes(w))) return "high";
  if (["low", "minor", "trivial"].some((w) => p.includes(w))) return "low";
  return "medium";
}

const HEIGHTS: Record<PriorityLevel, [number, number, number]> = {
  urgent: [5, 8, 11],
  high: [4, 7, 10],
  medium: [3, 6, 9],
  low: [3, 4, 5],
};
const COLOURS: Record<PriorityLevel, string> = {
  urgent: "#e11d48",
  high: "#ea580c",
  medium: "#ca8a04",
  low: "#64748b",
};
const GREY = "#d1d5db";
const XS = [1, 5.5, 10];

export interface Bar {
  x: number;
  y: number;
  height: number;
  color: string;
}

// Three bars standing on y = 13 in a 14 × 14 box; the unused ones grey.
export function priorityBars(level: PriorityLevel): Bar[] {
  const lit = level === "low" ? 1 : level === "medium" ? 2 : 3;
  return HEIGHTS[level].map((height, i) => ({
    x: XS[i],
    y: 14 - height - 1,
    height,
    color: i < lit ? COLOURS[level] : GREY,
  }));
}
