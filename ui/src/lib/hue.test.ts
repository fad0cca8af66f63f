import { describe, expect, it } from "vitest";
import { issueHue } from "./hue";

describe("issueHue", () => {
  it.each([
    ["", 0],
    ["abc", 234],
    ["ABC-1", 142],
    ["ZEN-1", 151],
    ["__no_epic__", 293],
    // Long enough that the running sum leaves 32 bits: it is kept whole.
    ["PROJ-12345", 77],
    ["5b10ac8d82e05b22cc7d4ef5", 225],
  ])("%j gives %i", (text, hue) => expect(issueHue(text)).toBe(hue));

  it("stays a whole number within 0..359 for a long text", () => {
    const h = issueHue("VERYLONGPROJECTKEY-1234567890".repeat(40));
    expect(Number.isInteger(h) && h >= 0 && h < 360).toBe(true);
  });
});
