// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { isDatabaseLocked, withDbRetry } from "./dbRetry";

describe("isDatabaseLocked", () => {
  it.each([
    ["error returned from database: database is locked", true],
    [new Error("(code: 5) database is locked"), true],
    ["Database Is Locked", false],
    [new Error("No active timer"), false],
    [42, false],
  ])("%j → %s", (failure, want) => {
    expect(isDatabaseLocked(failure)).toBe(want);
  });
});

describe("withDbRetry", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["locked once, then done", ["database is locked", "ok"], { value: "ok" }, 2],
    ["locked twice", ["database is locked", "database is locked (again)"], { error: "database is locked (again)" }, 2],
    ["another failure", ["No active timer", "ok"], { error: "No active timer" }, 1],
    ["done at once", ["ok"], { value: "ok" }, 1],
  ])("%s", async (_name, answers, want, calls) => {
    vi.useFakeTimers();
    const queue = [...answers];
    const operation = vi.fn(async () => {
      const a = queue.shift()!;
      if (a !== "ok") throw a;
      return a;
    });
    const result = withDbRetry(operation).then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
    await vi.advanceTimersByTimeAsync(149);
    expect(operation).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual(want);
    expect(operation).toHaveBeenCalledTimes(calls);
  });
});
