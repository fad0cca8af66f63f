// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { isDatabaseBusy, withDbRetry } from "./dbRetry";
import { CoreError } from "./errors";

const busy = (text = "error returned from database: (code: 5) database is locked") =>
  new CoreError("database_busy", text);

describe("isDatabaseBusy", () => {
  it.each([
    ["the core's busy code", busy(), true],
    [
      "another code",
      new CoreError("database", "error returned from database: (code: 19) UNIQUE constraint failed"),
      false,
    ],
    // The words alone decide nothing: only the code does.
    ["busy words with another code", new CoreError("internal", "database is locked"), false],
    ["busy words in a bare text", "error returned from database: database is locked", false],
    ["busy words in a plain Error", new Error("(code: 5) database is locked"), false],
    ["a number", 42, false],
  ])("%s → %s", (_name, failure, want) => {
    expect(isDatabaseBusy(failure)).toBe(want);
  });
});

describe("withDbRetry", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["busy once, then done", [busy(), "ok"], { value: "ok" }, 2],
    ["busy twice", [busy(), busy("database is locked (again)")], { error: busy("database is locked (again)") }, 2],
    [
      "another failure",
      [new CoreError("internal", "No active timer"), "ok"],
      { error: new CoreError("internal", "No active timer") },
      1,
    ],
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
