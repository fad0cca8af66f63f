// Calendar-date helpers. An ISO date ("2025-03-30") is a local calendar date;
// day arithmetic runs at 12:00 local time so that clock changes never move it
// to another day.

const pad2 = (n: number) => String(n).padStart(2, "0");

export function toIsoDate(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

function atNoon(iso: string): Date {
  return new Date(`${iso}T12:00:00`);
}

// Local midnight of the Monday on or before `d`.
export function startOfWeek(d: Date): Date {
  const out = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  out.setDate(out.getDate() - ((out.getDay() + 6) % 7));
  return out;
}

export function addDays(iso: string, n: number): string {
  const d = atNoon(iso);
  d.setDate(d.getDate() + n);
  return toIsoDate(d);
}

// The 42 days of a month view (month 0 to 11), from the Monday of its first week.
export function monthGrid(year: number, month: number): string[] {
  const first = toIsoDate(startOfWeek(new Date(year, month, 1)));
  return Array.from({ length: 42 }, (_, i) => addDays(first, i));
}

// Monday-to-Friday dates from start through end, both included.
export function countWeekdays(start: string, end: string): number {
  let count = 0;
  for (let iso = start; iso <= end; iso = addDays(iso, 1)) {
    const day = atNoon(iso).getDay();
    if (day >= 1 && day <= 5) count++;
  }
  return count;
}

