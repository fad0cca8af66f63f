// Proposes a Jira issue for a calendar meeting, and the small pure helpers the
// calendar views share: hiding ignored series, merging duplicates from several
// accounts, grouping by day, the batch target and the texts that explain a
// suggestion. Nothing here reads the clock: "now" is always passed in.
import { toIsoDate } from "../../lib/dates";
import type {
  CalendarEventView,
  CalendarRuleView,
  MatchContext,
  MatchIssue,
  MeetingIssueSource,
} from "../../lib/commands/calendarEvents";
import { formatDuration } from "../../lib/format";

export type SuggestionSource = Exclude<MeetingIssueSource, "manual">;
export type SuggestionConfidence = "high" | "medium" | "low";

export interface MeetingSuggestion {
  issue_key: string;
  source: SuggestionSource;
  confidence: SuggestionConfidence;
  alternatives: { issue_key: string; score: number }[];
  matched_terms: string[];
}

export interface AutoLogTarget {
  issue_key: string;
  source: MeetingIssueSource;
  remember: boolean;
}

export interface PickedTask {
  issue_key: string;
  summary: string | null;
}

export const KEYWORD_THRESHOLD = 0.35;
export const IN_PROGRESS_BONUS = 0.1;
export const RECENT_WORK_BONUS = 0.1;
export const RECENT_WORK_WINDOW_MS = 14 * 24 * 3600 * 1000;
export const ALTERNATIVES_KEPT = 3;
const MIN_TOKEN = 3;
const MIN_RU_STEM = 4;

const STOP_WORDS = new Set(
  (
    "the a an and or of to for with on in at by from is are be meeting call sync " +
    "и в на с по для о от до не как что это встреча созвон синк обсуждение"
  ).split(" "),
);
const WEEKDAY_WORDS = new Set(
  (
    "monday tuesday wednesday thursday friday saturday sunday mon tue tues wed thu thur thurs fri sat sun " +
    "понедельник вторник среда среду четверг пятница пятницу суббота субботу воскресенье пн вт ср чт пт сб вс"
  ).split(" "),
);
const TRAILING_WORDS = new Set("weekly daily sync call meeting standup стендап созвон встреча".split(" "));
const RU_ENDINGS =
  "ыми.ими.ами.ями.ого.его.ему.ому.ной.ная.ное.ные.ный.ным.ном.ний.ние.ния.ий.ый.ой.ом.ем.ам.ям.ах.ях.ов.ев.ей.ие.ые.ое.ая.яя.ую.юю.ою.ею.ы.и.а.я.у.ю.е.о.ь".split(
    ".",
  );

// Without the `u` flag `\b` is an ASCII word boundary, as the core's rule has it.
const DATE_RE = /\b[0-9]{1,2}[./-][0-9]{1,2}\b/g;
const NON_WORD_RE = /[^\p{L}\p{N}\s]/gu;
const NUMBER_RE = /^\p{N}+$/u;
const SPLIT_RE = /[^\p{L}\p{N}]+/u;
const CYRILLIC_RE = /\p{Script=Cyrillic}/u;
const KEY_RE = /\b[A-Z][A-Z0-9]+-[0-9]+\b/g;

// The canonical form of a meeting title under which title rules are stored;
// the core's normalisation gives the same text (shared fixture).
export function normalizeTitle(title: string): string {
  const cleaned = title.toLowerCase().replace(DATE_RE, " ").replace(NON_WORD_RE, " ");
  const words = cleaned.split(/\s+/u).filter((w) => w !== "" && !NUMBER_RE.test(w) && !WEEKDAY_WORDS.has(w));
  while (words.length > 0 && TRAILING_WORDS.has(words[words.length - 1])) words.pop();
  return words.join(" ");
}

export function titleRuleEligible(normalized: string): boolean {
  return normalized.split(/\s+/u).filter((w) => w !== "").length >= 2;
}

function stemRussian(word: string): string {
  for (const ending of RU_ENDINGS) {
    if (word.endsWith(ending) && [...word].length - [...ending].length >= MIN_RU_STEM) {
      return word.slice(0, word.length - ending.length);
    }
  }
  return word;
}

function stemEnglish(word: string): string {
  const n = word.length;
  if (word.endsWith("ing") && n - 3 >= 3) return word.slice(0, -3);
  if (word.endsWith("ed") && n - 2 >= 3) return word.slice(0, -2);
  if (word.endsWith("es") && n - 2 >= 3) {
    const stem = word.slice(0, -2);
    if (/(s|x|z|ch|sh)$/.test(stem)) return stem;
  }
  if (word.endsWith("s") && !word.endsWith("ss") && n - 1 >= 3) return word.slice(0, -1);
  return word;
}

export function stem(word: string): string {
  return CYRILLIC_RE.test(word) ? stemRussian(word) : stemEnglish(word);
}

const charLength = (s: string) => [...s].length;

// Stems of a text, each once in order of first appearance, with the word that first gave it.
export function tokenizeWithWords(text: string): { stem: string; word: string }[] {
  const out: { stem: string; word: string }[] = [];
  const seen = new Set<string>();
  for (const word of text.toLowerCase().replaceAll("ё", "е").split(SPLIT_RE)) {
    if (charLength(word) < MIN_TOKEN || STOP_WORDS.has(word)) continue;
    const s = stem(word);
    if (charLength(s) < MIN_TOKEN || STOP_WORDS.has(s) || seen.has(s)) continue;
    seen.add(s);
    out.push({ stem: s, word });
  }
  return out;
}

export function tokenize(text: string): string[] {
  return tokenizeWithWords(text).map((t) => t.stem);
}

export function extractIssueKeys(text: string, projectKeys: readonly string[]): string[] {
  const projects = new Set(projectKeys);
  const out: string[] = [];
  for (const m of text.matchAll(KEY_RE)) {
    const key = m[0];
    if (projects.has(key.slice(0, key.lastIndexOf("-"))) && !out.includes(key)) out.push(key);
  }
  return out;
}

// Caches keyed by the objects the core sent: a new context starts fresh ones.
const issueWordCache = new WeakMap<MatchIssue, Set<string>>();
const idfCache = new WeakMap<MatchIssue[], Map<string, number>>();

export function issueTokens(issue: MatchIssue): Set<string> {
  let words = issueWordCache.get(issue);
  if (!words) {
    const text = [issue.issue_key, issue.summary, issue.parent_summary ?? "", ...(issue.labels ?? [])].join(" ");
    words = new Set(tokenize(text));
    issueWordCache.set(issue, words);
  }
  return words;
}

export function buildIdf(issues: MatchIssue[]): Map<string, number> {
  let table = idfCache.get(issues);
  if (!table) {
    const df = new Map<string, number>();
    for (const issue of issues) for (const s of issueTokens(issue)) df.set(s, (df.get(s) ?? 0) + 1);
    table = new Map();
    const n = issues.length;
    for (const [s, count] of df) table.set(s, Math.log((n + 1) / (count + 1)) + 1);
    idfCache.set(issues, table);
  }
  return table;
}

export function weightedOverlap(a: readonly string[], b: Set<string>, idf: Map<string, number>): number {
  let maxWeight = 1;
  for (const w of idf.values()) if (w > maxWeight) maxWeight = w;
  const weight = (s: string) => idf.get(s) ?? maxWeight;
  const union = new Set([...a, ...b]);
  let both = 0;
  let either = 0;
  for (const s of union) {
    const w = weight(s);
    either += w;
    if (b.has(s) && a.includes(s)) both += w;
  }
  return either === 0 ? 0 : both / either;
}

function parseTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
}

const collator = new Intl.Collator();

export function suggestIssue(event: CalendarEventView, ctx: MatchContext, now: number): MeetingSuggestion | null {
  const none = { alternatives: [], matched_terms: [] };
  const keys = extractIssueKeys(`${event.title}\n${event.text_snippet ?? ""}`, ctx.project_keys);
  if (keys.length > 0) return { issue_key: keys[0], source: "key", confidence: "high", ...none };

  if (event.series_id) {
    const rule = ctx.rules.find((r) => r.match_kind === "series" && r.match_value === event.series_id && r.issue_key);
    if (rule?.issue_key) return { issue_key: rule.issue_key, source: "rule_series", confidence: "high", ...none };
  }

  const normalized = normalizeTitle(event.title);
  if (titleRuleEligible(normalized)) {
    const rule = ctx.rules.find((r) => r.match_kind === "title" && r.match_value === normalized && r.issue_key);
    if (rule?.issue_key) return { issue_key: rule.issue_key, source: "rule_title", confidence: "high", ...none };
  }

  const text = `${event.title} ${event.text_snippet ?? ""}`;
  const tokens = tokenize(text);
  if (tokens.length > 0 && ctx.issues.length > 0) {
    const idf = buildIdf(ctx.issues);
    const ranked: { issue: MatchIssue; score: number }[] = [];
    for (const issue of ctx.issues) {
      const base = weightedOverlap(tokens, issueTokens(issue), idf);
      if (base < KEYWORD_THRESHOLD) continue;
      let score = base;
      const status = (issue.status ?? "").toLowerCase();
      if (status.includes("in progress") || status.includes("в работе")) score += IN_PROGRESS_BONUS;
      const worked = parseTime(issue.last_worked_at);
      if (worked !== null && worked <= now && now - worked <= RECENT_WORK_WINDOW_MS) score += RECENT_WORK_BONUS;
      ranked.push({ issue, score });
    }
    ranked.sort((x, y) => y.score - x.score || collator.compare(x.issue.issue_key, y.issue.issue_key));
    if (ranked.length > 0) {
      const best = ranked[0].issue;
      const words = issueTokens(best);
      const matched = tokenizeWithWords(text)
        .filter((t) => words.has(t.stem))
        .map((t, i) => ({ word: t.word, weight: idf.get(t.stem) ?? 0, i }))
        .sort((x, y) => y.weight - x.weight || x.i - y.i)
        .map((t) => t.word);
      return {
        issue_key: best.issue_key,
        source: "keyword",
        confidence: "medium",
        alternatives: ranked.slice(0, ALTERNATIVES_KEPT).map((r) => ({ issue_key: r.issue.issue_key, score: r.score })),
        matched_terms: matched,
      };
    }
  }

  if (ctx.default_issue_key) {
    return { issue_key: ctx.default_issue_key, source: "default", confidence: "low", ...none };
  }
  return null;
}

// Drops the meetings of series the user chose to ignore for good.
export function hideByRules(events: CalendarEventView[], rules: readonly CalendarRuleView[]): CalendarEventView[] {
  const hidden = new Set(
    rules.filter((r) => r.issue_key === null || r.issue_key === undefined).map((r) => r.match_value),
  );
  if (hidden.size === 0) return events;
  return events.filter((e) => !(e.series_id && hidden.has(e.series_id)));
}

function timeKey(text: string): string {
  const t = parseTime(text);
  return t === null ? text : String(t);
}

// One meeting per title, start and end; an Apple copy yields to a later one from another provider.
export function dedupeAcrossAccounts(events: CalendarEventView[]): CalendarEventView[] {
  const byKey = new Map<string, CalendarEventView>();
  for (const e of events) {
    const key = `${e.title}\u0000${timeKey(e.starts_at)}\u0000${timeKey(e.ends_at)}`;
    const kept = byKey.get(key);
    if (!kept) byKey.set(key, e);
    else if (kept.provider === "apple" && e.provider !== "apple") byKey.set(key, e);
  }
  return [...byKey.values()];
}

// The day of a meeting: the date written in its own offset, else its local date.
export function meetingDay(startsAt: string): string | null {
  if (/^\d{4}-\d{2}-\d{2}T/.test(startsAt)) return startsAt.slice(0, 10);
  const t = parseTime(startsAt);
  return t === null ? null : toIsoDate(new Date(t));
}

export function groupByDay(events: CalendarEventView[]): Map<string, CalendarEventView[]> {
  const out = new Map<string, CalendarEventView[]>();
  for (const e of events) {
    const day = meetingDay(e.starts_at);
    if (day === null) continue;
    const list = out.get(day);
    if (list) list.push(e);
    else out.set(day, [e]);
  }
  return out;
}

export function hasStarted(event: CalendarEventView, now: number): boolean {
  const t = parseTime(event.starts_at);
  return t !== null && t <= now;
}

export function autoLogTarget(
  event: CalendarEventView,
  pick: PickedTask | null | undefined,
  suggestion: MeetingSuggestion | null | undefined,
  now: number,
): AutoLogTarget | null {
  if (!hasStarted(event, now)) return null;
  if (pick) return { issue_key: pick.issue_key, source: "manual", remember: true };
  if (suggestion && suggestion.confidence === "high") {
    return { issue_key: suggestion.issue_key, source: suggestion.source, remember: false };
  }
  return null;
}

export function reasonLabel(s: MeetingSuggestion | null | undefined): string | null {
  if (!s) return null;
  switch (s.source) {
    case "rule_series":
    case "rule_title":
      return "remembered";
    case "key":
      return "key in the title";
    case "keyword":
      return s.matched_terms.length > 0 ? `matches “${s.matched_terms[0]}”` : "by keyword";
    case "default":
      return "default issue";
  }
}

export function reasonTooltip(s: MeetingSuggestion | null | undefined): string | null {
  if (!s) return null;
  switch (s.source) {
    case "rule_series":
    case "rule_title":
      return "Remembered from the last time you logged this meeting";
    case "key":
      return "Issue key found in the meeting title";
    case "keyword":
      return s.matched_terms.length > 0
        ? `Matches the issue by “${s.matched_terms[0]}”`
        : "Words from the title match the issue";
    case "default":
      return "Default issue for meetings";
  }
}

export function ignoredToast(event: CalendarEventView, series: boolean): string {
  const title = event.title.trim() || "Untitled meeting";
  return series ? `Ignored “${title}” and its whole series.` : `Ignored “${title}”.`;
}

export function meetingSeconds(event: Pick<CalendarEventView, "starts_at" | "ends_at">): number {
  const s = parseTime(event.starts_at);
  const e = parseTime(event.ends_at);
  if (s === null || e === null) return 0;
  return Math.max(0, (e - s) / 1000);
}

// Whole minutes, any part of a minute counting as a full one ("1h 5m", "5m").
const durationUp = (seconds: number) => formatDuration(Math.max(0, seconds));

export function startsInLabel(startsAt: string | number, now: number): string {
  const start = typeof startsAt === "number" ? startsAt : (parseTime(startsAt) ?? now);
  const n = (start - now) / 1000;
  if (n < 60) return "starts now";
  return `starts in ${durationUp(n)}`;
}

export function meetingsSummary(events: readonly CalendarEventView[]): string {
  if (events.length === 0) return "";
  const total = events.reduce((sum, e) => sum + meetingSeconds(e), 0);
  const text = durationUp(total).replace(/ 0m$/, "");
  return `${events.length} ${events.length === 1 ? "meeting" : "meetings"} · ${text}`;
}

// A calendar colour the provider sent is only used when it really is a colour.
export function safeCalendarColor(color: string | null | undefined): string | null {
  const c = (color ?? "").trim();
  if (/^#[0-9a-fA-F]{3,8}$/.test(c) || /^rgba?\([0-9.,%/\s]*\)$/.test(c)) return c;
  return null;
}

export function calendarColorStyle(color: string | null | undefined): string {
  const c = safeCalendarColor(color);
  return c === null ? "" : ` --cal-color: ${c};`;
}
