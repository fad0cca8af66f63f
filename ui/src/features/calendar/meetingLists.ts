// The entries of the remembered and ignored meeting cards.
import type { CalendarEventView, CalendarIgnoredView, CalendarRuleView } from "../../lib/commands/calendarEvents";
import type { CalendarFilters } from "./calendarStore.svelte";

export const LIST_LIMIT = 8;
export const SEARCH_FROM = 5;

export function ruleLabel(rule: CalendarRuleView, events: readonly CalendarEventView[]): string {
  if (rule.match_kind === "title") return rule.match_value;
  if (rule.title) return rule.title;
  return events.find((e) => e.series_id === rule.match_value)?.title ?? "Recurring meeting";
}

export interface IgnoredEntry {
  key: string;
  kind: "series" | "event";
  id: number;
  label: string;
  starts_at: string | null;
  ends_at: string | null;
  all_day: boolean;
}

export function ignoredEntries(
  rules: readonly CalendarRuleView[],
  ignored: readonly CalendarIgnoredView[],
  events: readonly CalendarEventView[],
): IgnoredEntry[] {
  const series: IgnoredEntry[] = rules
    .filter((r) => !r.issue_key)
    .map((r) => ({
      key: `rule-${r.id}`,
      kind: "series",
      id: r.id,
      label: ruleLabel(r, events),
      starts_at: null,
      ends_at: null,
      all_day: false,
    }));
  const singles = [...ignored]
    .sort((a, b) => (a.starts_at < b.starts_at ? 1 : a.starts_at > b.starts_at ? -1 : b.event_id - a.event_id))
    .map<IgnoredEntry>((i) => ({
      key: `event-${i.event_id}`,
      kind: "event",
      id: i.event_id,
      label: i.title || "Untitled meeting",
      starts_at: i.starts_at,
      ends_at: i.ends_at,
      all_day: i.all_day,
    }));
  return [...series, ...singles];
}

const hm = (d: Date) => `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;

export function ignoredDetail(e: IgnoredEntry): string {
  if (e.kind === "series" || !e.starts_at) return "Every meeting of this series";
  const start = new Date(e.starts_at);
  if (Number.isNaN(start.getTime())) return e.starts_at;
  const date = new Intl.DateTimeFormat(undefined, { day: "2-digit", month: "2-digit", year: "numeric" }).format(start);
  if (e.all_day) return `${date} · all day`;
  const end = new Date(e.ends_at ?? e.starts_at);
  return `${date} · ${hm(start)}–${hm(end)}`;
}

export function skipSummary(f: CalendarFilters): string {
  const parts: string[] = [];
  if (f.hideAllDay) parts.push("all-day");
  if (f.hideDeclined) parts.push("declined");
  if (f.hideFree) parts.push("free");
  if (!f.showTentative) parts.push("tentative");
  if (f.minMinutes > 0) parts.push(`under ${f.minMinutes}m`);
  return parts.length ? parts.join(" · ") : "nothing";
}

export const MAX_MINIMUM_MINUTES = 240;

// The typed minimum: a blank field keeps the current value, a whole number of
// minutes is taken (above the most, the most); any other text is refused, so
// "-3" or "a5" never turn into 3 or 5.
export function readMinimumField(text: string, current: number): { minutes: number } | { error: string } {
  const t = text.trim();
  if (t === "") return { minutes: current };
  if (!/^\d+$/.test(t)) return { error: `Type a whole number of minutes, from 0 to ${MAX_MINIMUM_MINUTES}.` };
  return { minutes: Math.min(MAX_MINIMUM_MINUTES, Number(t)) };
}

export function matches(query: string, ...texts: (string | null | undefined)[]): boolean {
  const q = query.trim().toLowerCase();
  return q === "" || texts.some((t) => (t ?? "").toLowerCase().includes(q));
}
