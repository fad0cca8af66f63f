// The worklog CSV export: chosen columns in a fixed order, cells guarded
// against spreadsheet formulas and quoted where CSV needs it.
import { formatLocalDateTime } from "./format";

export type CsvColumn = "author" | "issueKey" | "title" | "startTime" | "timeSpent" | "description" | "link";

export interface CsvRow {
  author_name?: string | null;
  issue_key: string;
  issue_summary: string | null;
  started_at: string;
  duration_seconds: number;
  description: string | null;
}

const ORDER: [CsvColumn, string][] = [
  ["author", "Author"],
  ["issueKey", "Issue Key"],
  ["title", "Title"],
  ["startTime", "Start Time"],
  ["timeSpent", "Time Spent"],
  ["description", "Description"],
  ["link", "Link"],
];

export const DEFAULT_CSV_COLUMNS: ReadonlySet<CsvColumn> = new Set<CsvColumn>([
  "issueKey",
  "title",
  "startTime",
  "timeSpent",
  "description",
  "link",
]);

const pad = (n: number) => String(n).padStart(2, "0");

function hhmm(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

export function csvCell(value: string): string {
  let v = value;
  if (/^[=+\-@\t\r]/.test(v)) v = "'" + v;
  if (/[",\n\r]/.test(v)) v = '"' + v.replaceAll('"', '""') + '"';
  return v;
}

export function buildCsv(rows: CsvRow[], columns: ReadonlySet<CsvColumn>, browseBaseUrl: string): string {
  const chosen = ORDER.filter(([c]) => columns.has(c));
  if (chosen.length === 0) return "";
  const base = browseBaseUrl.replace(/\/+$/, "");
  const value = (row: CsvRow, c: CsvColumn): string => {
    switch (c) {
      case "author":
        return row.author_name ?? "";
      case "issueKey":
        return row.issue_key;
      case "title":
        return row.issue_summary ?? "";
      case "startTime":
        return formatLocalDateTime(row.started_at);
      case "timeSpent":
        return hhmm(row.duration_seconds);
      case "description":
        return row.description ?? "";
      case "link":
        return `${base}/browse/${row.issue_key}`;
    }
  };
  const lines = [chosen.map(([, label]) => csvCell(label)).join(",")];
  for (const row of rows) lines.push(chosen.map(([c]) => csvCell(value(row, c))).join(","));
  return lines.join("\n");
}
