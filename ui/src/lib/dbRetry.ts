// One retry for the timer's commands when SQLite's write lock was busy.
import { errorCode } from "./errors";

export const DB_RETRY_DELAY_MS = 150;

export function isDatabaseBusy(failure: unknown): boolean {
  return errorCode(failure) === "database_busy";
}

export async function withDbRetry<T>(operation: () => Promise<T>): Promise<T> {
  try {
    return await operation();
  } catch (e) {
    if (!isDatabaseBusy(e)) throw e;
  }
  await new Promise((resolve) => setTimeout(resolve, DB_RETRY_DELAY_MS));
  return operation();
}
