// Failures as the interface meets them. Every command that fails rejects with
// one CoreError: the core's code, which the interface decides on, beside the
// core's text, which it only shows, exactly as it came.

// The core's closed set of codes; `zentik-invoke --list-error-codes` prints the
// core's own list and a test holds the two together.
export const ERROR_CODES = [
  "internal",
  "invalid_args",
  "database_busy",
  "database",
  "keyring",
  "vault",
  "rate_limited",
  "oauth_not_configured",
  "invalid_answer",
  "consent_required",
  "unauthorized",
  "not_found",
  "network",
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export function isErrorCode(value: unknown): value is ErrorCode {
  return typeof value === "string" && (ERROR_CODES as readonly string[]).includes(value);
}

export class CoreError extends Error {
  readonly code: ErrorCode;

  constructor(code: ErrorCode, message: string) {
    super(message);
    this.name = "CoreError";
    this.code = code;
  }
}

// The text to show for any failure: a CoreError's or another Error's message,
// a thrown text as it is.
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// The code to decide on: a CoreError's own; a failure that never came from the
// core (a fault of the page itself) is "internal".
export function errorCode(e: unknown): ErrorCode {
  return e instanceof CoreError ? e.code : "internal";
}
