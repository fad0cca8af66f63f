// The sentence that tells the user what to do about a failure, shown after
// the failure's own text, which stays as the core wrote it.
//
// This is the one place that reads a failure to choose advice. Today it reads
// the Jira client's fixed wording ("Jira API error: HTTP 401 Unauthorized",
// "Jira API error (401): …", "Request failed: …"), matched as narrowly as
// that wording allows; when errors carry a code, the choice moves to the code
// here and nowhere else.

import { errorText } from "./errors";

// Where the failure happened: the same status means different things.
export type FailurePlace = "connection-test" | "push";

// The HTTP status of a Jira error answer, in either of the client's two forms.
function jiraStatus(text: string): number | null {
  const m = /^Jira API error(?:: HTTP (\d{3})\b| \((\d{3})\):)/.exec(text);
  return m ? Number(m[1] ?? m[2]) : null;
}

export function adviceFor(e: unknown, place: FailurePlace): string | null {
  const text = errorText(e);
  const status = jiraStatus(text);
  if (place === "connection-test") {
    if (status === 401) return "Check the e-mail and API token.";
    if (status === 404) return "Check the Base URL: it is the address of your Jira site.";
    if (text.startsWith("Request failed: ")) return "Check the Base URL and your network connection.";
    return null;
  }
  if (status === 401) return "Reconnect Jira in Settings, then push again.";
  if (status === 404) return "Check that the issue still exists and that you may log time on it.";
  return null;
}

// The failure's text followed by the advice, when there is any.
export function withAdvice(e: unknown, place: FailurePlace): string {
  const text = errorText(e);
  const advice = adviceFor(e, place);
  if (!advice) return text;
  return `${text}${/[.!?]$/.test(text) ? "" : "."} ${advice}`;
}
