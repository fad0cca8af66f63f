// How stored setting texts become typed values. Every reader answers
// `undefined` when the field is to stay as it is.

export function parseFlag(value: string | null): boolean | undefined {
  if (value === null) return undefined;
  return value !== "false";
}

function parseJsonArray(value: string | null): unknown[] | undefined {
  if (value === null) return undefined;
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : undefined;
  } catch {
    return undefined;
  }
}

// Trimmed, non-empty names; a name already taken in another letter case is dropped.
export function parseStatusList(value: string | null): string[] | undefined {
  const items = parseJsonArray(value);
  if (!items) return undefined;
  const seen = new Set<string>();
  const out: string[] = [];
  for (const item of items) {
    if (typeof item !== "string") continue;
    const name = item.trim();
    if (!name || seen.has(name.toLowerCase())) continue;
    seen.add(name.toLowerCase());
    out.push(name);
  }
  return out;
}

// The integer of the leading digits ("15 min" reads as 15), when it is allowed.
export function parseIntChoice(value: string | null, allowed: readonly number[]): number | undefined {
  if (value === null) return undefined;
  const n = Number.parseInt(value, 10);
  return allowed.includes(n) ? n : undefined;
}

// The whole text as a number, when it is allowed.
export function parseNumberChoice(value: string | null, allowed: readonly number[]): number | undefined {
  if (value === null || value.trim() === "") return undefined;
  const n = Number(value);
  return allowed.includes(n) ? n : undefined;
}

export function parseTextChoice<T extends string>(value: string | null, allowed: readonly T[]): T | undefined {
  return allowed.find((a) => a === value);
}

const TIME_OF_DAY = /^([01]\d|2[0-3]):[0-5]\d$/;

export function parseTimeOfDay(value: string | null): string | undefined {
  return value !== null && TIME_OF_DAY.test(value) ? value : undefined;
}

// Weekday numbers 1 (Monday) to 7 (Sunday), without duplicates, ascending.
export function parseWeekdays(value: string | null): number[] | undefined {
  const items = parseJsonArray(value);
  if (!items) return undefined;
  const days = new Set<number>();
  for (const item of items) {
    if (typeof item === "number" && Number.isInteger(item) && item >= 1 && item <= 7) days.add(item);
  }
  return [...days].sort((a, b) => a - b);
}

export function parseNonEmptyText(value: string | null): string | undefined {
  return typeof value === "string" && value.length > 0 ? value : undefined;
}

export function parseDailyTargetHours(value: string | null): number | undefined {
  if (value === null || value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 && n <= 24 ? n : undefined;
}

// "9:00", " 09:00 " → "09:00"; null for anything that is not a time of day.
export function normalizeHm(text: string): string | null {
  const m = /^(\d{1,2}):([0-5]\d)$/.exec(text.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  if (hour > 23) return null;
  return `${String(hour).padStart(2, "0")}:${m[2]}`;
}

// To the nearest half hour (a quarter rounds up), within 0.5 to 24.
export function roundDailyTarget(hours: number): number {
  return Math.min(24, Math.max(0.5, Math.round(hours * 2) / 2));
}

export interface JqlFilter {
  id: string;
  name: string;
  jql: string;
}

// The saved filters that are whole records; null when none is usable.
export function parseSavedJqlFilters(text: string | null): JqlFilter[] | null {
  if (!text) return null;
  const items = parseJsonArray(text);
  if (!items) return null;
  const filters = items.filter(
    (f): f is JqlFilter =>
      typeof f === "object" &&
      f !== null &&
      typeof (f as JqlFilter).id === "string" &&
      typeof (f as JqlFilter).name === "string" &&
      typeof (f as JqlFilter).jql === "string",
  );
  return filters.length > 0 ? filters.map(({ id, name, jql }) => ({ id, name, jql })) : null;
}
