// Calendar-date helpers, the interface's only ones. An ISO date ("2025-03-30")
// is a local calendar date; day arithmetic runs at 12:00 local time so that
// clock changes never move it to another day.

const pad2 = (n: number) => String(n).padStart(2, "0");

export function toIsoDate(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

// Local midday of an ISO date.
export function middayOf(iso: string): Date {
  const [y, m, d] = iso.split("-").map(Number);
  const date = new Date(y, m - 1, d, 12);
  // The constructor reads the years 0 to 99 as 1900 to 1999 (a year being typed).
  if (y >= 0 && y < 100) date.setFullYear(y, m - 1, d);
  return date;
}

// Local midnight of the Monday on or before `d`.
export function startOfWeek(d: Date): Date {
  const out = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  out.setDate(out.getDate() - ((out.getDay() + 6) % 7));
  return out;
}

export function addDays(iso: string, n: number): string {
  const d = middayOf(iso);
  d.setDate(d.getDate() + n);
  return toIsoDate(d);
}

// Monday to Sunday of the week of `iso`.
export function weekOf(iso: string): { from: string; to: string } {
  const back = (middayOf(iso).getDay() + 6) % 7;
  const from = addDays(iso, -back);
  return { from, to: addDays(from, 6) };
}

// First to last day of the month of `iso`.
export function monthOf(iso: string): { from: string; to: string } {
  const d = middayOf(iso);
  const first = new Date(d.getFullYear(), d.getMonth(), 1, 12);
  const last = new Date(d.getFullYear(), d.getMonth() + 1, 0, 12);
  return { from: toIsoDate(first), to: toIsoDate(last) };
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
    const day = middayOf(iso).getDay();
    if (day >= 1 && day <= 5) count++;
  }
  return count;
}

// The same day of the month `n` months on, or that month's last day when it
// is shorter (31 January + 1 month is 28 or 29 February).
export function addMonths(iso: string, n: number): string {
  const d = middayOf(iso);
  const last = new Date(d.getFullYear(), d.getMonth() + n + 1, 0, 12);
  return toIsoDate(new Date(last.getFullYear(), last.getMonth(), Math.min(d.getDate(), last.getDate()), 12));
}

// Where a key moves the focus in a month's grid of days: arrows by a day or a
// week, Home and End to the week's Monday and Sunday, Page Up and Page Down by
// a month (by a year with Shift). Null for any other key.
export function gridDayMove(iso: string, key: string, shift = false): string | null {
  switch (key) {
    case "ArrowLeft":
      return addDays(iso, -1);
    case "ArrowRight":
      return addDays(iso, 1);
    case "ArrowUp":
      return addDays(iso, -7);
    case "ArrowDown":
      return addDays(iso, 7);
    case "Home":
      return weekOf(iso).from;
    case "End":
      return weekOf(iso).to;
    case "PageUp":
      return addMonths(iso, shift ? -12 : -1);
    case "PageDown":
      return addMonths(iso, shift ? 12 : 1);
    default:
      return null;
  }
}
