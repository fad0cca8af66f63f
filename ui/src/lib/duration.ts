// Reading and showing durations typed by the user ("1h 30m", "90m", "1.5").

// Seconds, or null for text that is not a duration.
export function parseDuration(text: string): number | null {
  const t = text.trim().toLowerCase();
  if (t === "" || t === "0") return 0;
  if (t.startsWith("-")) return null;
  let m = /^(\d+(?:\.\d+)?)h(?:\s*(\d+)m)?$/.exec(t);
  if (m) return Math.round(Number(m[1]) * 3600 + (m[2] ? Number(m[2]) * 60 : 0));
  m = /^(\d+)m$/.exec(t);
  if (m) return Number(m[1]) * 60;
  if (/^\d+(?:\.\d+)?$/.test(t)) return Math.round(Number(t) * 3600);
  return null;
}

// "1h 30m", "1h", "45m"; empty for nothing.
export function formatDurationShort(seconds: number): string {
  if (seconds <= 0) return "";
  const minutes = Math.round(seconds / 60);
  const h = Math.floor(minutes / 60);
  const r = minutes % 60;
  if (h === 0) return `${r}m`;
  if (r === 0) return `${h}h`;
  return `${h}h ${r}m`;
}
