// @vitest-environment node
import { describe, expect, it } from "vitest";
import { adviceFor, withAdvice } from "./errorAdvice";
import { CoreError } from "./errors";

describe("advice after a failure's text", () => {
  it.each([
    ["connection-test", "Jira API error: HTTP 401 Unauthorized", "Check the e-mail and API token."],
    ["connection-test", "Jira API error (401): Client must be authenticated", "Check the e-mail and API token."],
    ["connection-test", "Jira API error: HTTP 404 Not Found", "Check the Base URL: it is the address of your Jira site."],
    ["connection-test", "Request failed: Timeout was reached", "Check the Base URL and your network connection."],
    ["connection-test", "Jira API error: HTTP 500 Internal Server Error", null],
    // Only the client's own wording counts: a 401 mentioned elsewhere is not one.
    ["connection-test", "Failed to parse response: HTTP 401 at line 1", null],
    ["push", "Jira API error: HTTP 404 Not Found", "Check that the issue still exists and that you may log time on it."],
    ["push", "Jira API error: HTTP 401 Unauthorized", "Reconnect Jira in Settings, then push again."],
    ["push", "Request failed: Timeout was reached", null],
  ] as const)("%s: %s", (place, text, advice) => {
    expect(adviceFor(text, place)).toBe(advice);
  });

  it("keeps the text as it is and adds the sentence after it", () => {
    expect(withAdvice("Jira API error: HTTP 401 Unauthorized", "connection-test")).toBe(
      "Jira API error: HTTP 401 Unauthorized. Check the e-mail and API token.",
    );
    expect(withAdvice("Jira API error (401): Login failed.", "connection-test")).toBe(
      "Jira API error (401): Login failed. Check the e-mail and API token.",
    );
    expect(withAdvice("Jira API error: HTTP 500 Internal Server Error", "push")).toBe(
      "Jira API error: HTTP 500 Internal Server Error",
    );
  });

  it("reads the text of an Error or of a core error", () => {
    expect(withAdvice(new Error("Jira API error: HTTP 401 Unauthorized"), "push")).toBe(
      "Jira API error: HTTP 401 Unauthorized. Reconnect Jira in Settings, then push again.",
    );
    expect(withAdvice(new CoreError("internal", "Jira API error: HTTP 404 Not Found"), "connection-test")).toBe(
      "Jira API error: HTTP 404 Not Found. Check the Base URL: it is the address of your Jira site.",
    );
  });
});
