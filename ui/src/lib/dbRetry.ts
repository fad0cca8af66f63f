// One retry for the timer's commands when SQLite's write lock was busy.

export const DB_RETRY_DELAY_MS = 150;

export function isDatabaseLocked(failure: unknown): boolean {
  const text = failure instanceof Error ? failure.message : String(failure);
  return text.includes("database is locked");
}

export async function withDbRetry<T>(operation: () => Promise<T>): Promise<T> {
  try {
    return await operation();
  } catch (e) {
    if (!isDatabaseLocked(e)) throw e;
  }
  await new Promise((resolve) => setTimeout(resolve, DB_RETRY_DELAY_MS));
  return operation();
}
