import { afterAll, beforeAll } from "vitest";

// The tests run in Node; the interface's own types don't include Node's.
declare const process: { env: Record<string, string | undefined> };

// Runs the enclosing describe block in the given IANA time zone (Node reads
// process.env.TZ again whenever it is assigned).
export function inTimeZone(tz: string): void {
  let previous: string | undefined;
  beforeAll(() => {
    previous = process.env.TZ;
    process.env.TZ = tz;
  });
  afterAll(() => {
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  });
}

// Berlin changes to summer time on 2025-03-30 (a 23-hour day); New York on 2025-03-09.
export const ZONES = ["Europe/Berlin", "America/New_York"] as const;
