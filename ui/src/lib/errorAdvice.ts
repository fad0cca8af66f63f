// The sentence that tells the user what to do about a failure, shown after
// the failure's own text, which stays as the core wrote it.
//
// This is the one place that chooses advice, and it chooses on the failure's
// code alone: a thrown failure's own code, or the code a worklog row stores
// beside the text of its failed push. The words of the text play no part.

import { errorCode, errorText, type ErrorCode } from "./errors";

// Where the failure happened: the same code means different things.
export type FailurePlace = "connection-test" | "push";

const ADVICE: Record<FailurePlace, Partial<Record<ErrorCode, string>>> = {
  "connection-test": {
    unauthorized: "Check the e-mail and API token.",
    not_found: "Check the Base URL: it is the address of your Jira site.",
    network: "Check the Base URL and your network connection.",
  },
  push: {
    unauthorized: "Reconnect Jira in Settings, then push again.",
    not_found: "Check that the issue still exists and that you may log time on it.",
  },
};

// The advice for a code at a place; none for a code without one, or no code.
export function adviceFor(code: ErrorCode | null | undefined, place: FailurePlace): string | null {
  if (!code) return null;
  return ADVICE[place][code] ?? null;
}

// The failure's text followed by the advice for its code, when there is any.
export function withAdvice(text: string, code: ErrorCode | null | undefined, place: FailurePlace): string {
  const advice = adviceFor(code, place);
  if (!advice) return text;
  return `${text}${/[.!?]$/.test(text) ? "" : "."} ${advice}`;
}

// A thrown failure (a command's CoreError, or anything else) with its advice.
export function failureWithAdvice(e: unknown, place: FailurePlace): string {
  return withAdvice(errorText(e), errorCode(e), place);
}
