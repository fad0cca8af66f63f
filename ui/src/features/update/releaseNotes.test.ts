// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseReleaseNotes } from "./releaseNotes";

describe("parseReleaseNotes", () => {
  it.each([
    [
      "headings and the three bullet forms",
      "## Fixes\n- one\n*two\nthree\n",
      [
        { kind: "heading", text: "Fixes" },
        { kind: "bullet", text: "one" },
        { kind: "bullet", text: "two" },
        { kind: "bullet", text: "three" },
      ],
    ],
    [
      "blank and padded lines, CRLF endings",
      "\r\n   # New  \r\n\t-   spaced out\r\n\r\n*\r\n",
      [
        { kind: "heading", text: "New" },
        { kind: "bullet", text: "spaced out" },
        { kind: "bullet", text: "" },
      ],
    ],
    ["markup stays text", "- <b>bold</b> & more", [{ kind: "bullet", text: "<b>bold</b> & more" }]],
    ["nothing", "", []],
  ])("%s", (_name, text, want) => {
    expect(parseReleaseNotes(text)).toEqual(want);
  });
});
