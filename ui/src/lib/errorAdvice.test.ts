// @vitest-environment node
import { describe, expect, it } from "vitest";
import { adviceFor, failureWithAdvice, withAdvice } from "./errorAdvice";
import { CoreError, ERROR_CODES, type ErrorCode } from "./errors";

const ADVISED: Record<string, string> = {
  "connection-test unauthorized": "Check the e-mail and API token.",
  "connection-test not_found": "Check the Base URL: it is the address of your Jira site.",
  "connection-test network": "Check the Base URL and your network connection.",
  "push unauthorized": "Reconnect Jira in Settings, then push again.",
  "push not_found": "Check that the issue still exists and that you may log time on it.",
};

describe("advice after a failure's text", () => {
  // Every code at both places: the five above have advice, every other none.
  const table = (["connection-test", "push"] as const).flatMap((place) =>
    ERROR_CODES.map((code) => [place, code, ADVISED[`${place} ${code}`] ?? null] as const),
  );
  it.each(table)("%s, %s", (place, code, advice) => {
    expect(adviceFor(code, place)).toBe(advice);
  });

  it("has none without a code", () => {
    for (const place of ["connection-test", "push"] as const) {
      expect(adviceFor(null, place)).toBeNull();
      expect(adviceFor(undefined, place)).toBeNull();
    }
  });

  // The words never decide: the same text goes with whatever its code says.
  it.each([
    [
      "Jira API error: HTTP 401 Unauthorized",
      "unauthorized",
      "push",
      "Jira API error: HTTP 401 Unauthorized. Reconnect Jira in Settings, then push again.",
    ],
    ["Jira API error: HTTP 401 Unauthorized", null, "push", "Jira API error: HTTP 401 Unauthorized"],
    ["Jira API error: HTTP 401 Unauthorized", "internal", "connection-test", "Jira API error: HTTP 401 Unauthorized"],
    ["Session ended", "unauthorized", "connection-test", "Session ended. Check the e-mail and API token."],
    // A text that ends a sentence already gets no second full stop.
    [
      "Jira API error (401): Login failed.",
      "unauthorized",
      "connection-test",
      "Jira API error (401): Login failed. Check the e-mail and API token.",
    ],
    [
      "Is the site there?",
      "not_found",
      "push",
      "Is the site there? Check that the issue still exists and that you may log time on it.",
    ],
    ["Request failed: Timeout was reached", "network", "push", "Request failed: Timeout was reached"],
    [
      "Jira API error: HTTP 500 Internal Server Error",
      "internal",
      "push",
      "Jira API error: HTTP 500 Internal Server Error",
    ],
  ] as const)("%s (%s at %s)", (text, code, place, shown) => {
    expect(withAdvice(text, code as ErrorCode | null, place)).toBe(shown);
  });

  it("reads a thrown failure's own code, and a failure that is not the core's has none", () => {
    expect(failureWithAdvice(new CoreError("not_found", "Jira API error: HTTP 404 Not Found"), "connection-test")).toBe(
      "Jira API error: HTTP 404 Not Found. Check the Base URL: it is the address of your Jira site.",
    );
    expect(failureWithAdvice(new CoreError("network", "Request failed: Connection refused"), "connection-test")).toBe(
      "Request failed: Connection refused. Check the Base URL and your network connection.",
    );
    expect(failureWithAdvice(new Error("Jira API error: HTTP 404 Not Found"), "connection-test")).toBe(
      "Jira API error: HTTP 404 Not Found",
    );
    expect(failureWithAdvice("Request failed: Connection refused", "connection-test")).toBe(
      "Request failed: Connection refused",
    );
  });
});
