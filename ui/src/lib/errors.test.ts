// @vitest-environment node
import { describe, expect, it } from "vitest";
import { CoreError, ERROR_CODES, errorCode, errorText, isErrorCode } from "./errors";

describe("CoreError", () => {
  it("is an Error with the core's code and text", () => {
    const e = new CoreError("keyring", "Failed to save to keyring: locked");
    expect(e).toBeInstanceOf(Error);
    expect([e.name, e.code, e.message]).toEqual(["CoreError", "keyring", "Failed to save to keyring: locked"]);
  });
});

describe("errorText", () => {
  it.each([
    [
      "a CoreError",
      new CoreError("database_busy", "error returned from database: (code: 5) database is locked"),
      "error returned from database: (code: 5) database is locked",
    ],
    ["another Error", new TypeError("x is undefined"), "x is undefined"],
    ["a thrown text", "Filter name cannot be empty.", "Filter name cannot be empty."],
    ["anything else", 42, "42"],
  ])("shows %s as its text, unchanged", (_name, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

describe("errorCode", () => {
  it.each([
    ["a CoreError", new CoreError("rate_limited", "rate_limited"), "rate_limited"],
    ["an Error whose words name a code", new Error("oauth_not_configured"), "internal"],
    ["a text naming a code", "keyring", "internal"],
    ["nothing", undefined, "internal"],
  ])("of %s is %s", (_name, failure, code) => {
    expect(errorCode(failure)).toBe(code);
  });
});

describe("isErrorCode", () => {
  it("knows every code and nothing else", () => {
    expect(ERROR_CODES.every(isErrorCode)).toBe(true);
    expect([isErrorCode("later_code"), isErrorCode(""), isErrorCode(null), isErrorCode(5)]).toEqual([
      false,
      false,
      false,
      false,
    ]);
  });
});
