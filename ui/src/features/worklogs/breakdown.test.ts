import { describe, expect, it } from "vitest";
import { inTimeZone, ZONES } from "../../test/timeZone";
import {
  aggregateBreakdown,
  buildPlainReport,
  buildWorklogCsv,
  capacityGeometry,
  csvCell,
  csvDateTime,
  defaultCsvColumns,
  formatCapacity,
  gearAtTop,
  hueForKey,
  periodStartDate,
  type BreakdownEntry,
  type CsvRow,
} from "./breakdown";

const entry = (issueKey: string, seconds: number, extra: Partial<BreakdownEntry> = {}): BreakdownEntry => ({
  issueKey,
  summary: null,
  hueKey: issueKey,
  seconds,
  ...extra,
});

describe("hueForKey", () => {
  it.each([
    ["abc", 234],
    ["ABC-12", 132],
    ["PROJ-1", 207],
    ["", 0],
  ])("%s gives %i", (key, hue) => expect(hueForKey(key)).toBe(hue));

  it("stays within 0..359 for long keys whose sum leaves 32 bits", () => {
    const long = "VERYLONGPROJECTKEY-1234567890".repeat(4);
    const h = hueForKey(long);
    expect(h).toBeGreaterThanOrEqual(0);
    expect(h).toBeLessThan(360);
    expect(Number.isInteger(h)).toBe(true);
  });
});

describe("csvCell", () => {
  it.each([
    ["plain", "plain"],
    ["=SUM(1)", "'=SUM(1)"],
    ["+1", "'+1"],
    ["-5", "'-5"],
    ["@x", "'@x"],
    ["\tindent", "'\tindent"],
    ["\rreturn", '"\'\rreturn"'],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["=a,b", '"\'=a,b"'],
    ["", ""],
  ])("%j becomes %j", (input, out) => expect(csvCell(input)).toBe(out));
});

describe("CSV report", () => {
  inTimeZone("Europe/Berlin");

  const rows: CsvRow[] = [
    {
      issue_key: "ZEN-1",
      issue_summary: "Checkout, payments",
      started_at: "2026-03-02T08:05:00Z",
      duration_seconds: 90,
      description: "=cmd",
    },
    {
      issue_key: "ZEN-2",
      issue_summary: null,
      started_at: "2026-03-02T10:30:00+01:00",
      duration_seconds: 5400,
      description: "",
    },
  ];

  it("writes the chosen columns in their fixed order, guarded, without a final line feed", () => {
    expect(buildWorklogCsv(rows, defaultCsvColumns(), "https://acme.atlassian.net//")).toBe(
      [
        "Issue Key,Title,Start Time,Time Spent,Description,Link",
        'ZEN-1,"Checkout, payments",2026-03-02 09:05,00:01,\'=cmd,https://acme.atlassian.net/browse/ZEN-1',
        "ZEN-2,,2026-03-02 10:30,01:30,,https://acme.atlassian.net/browse/ZEN-2",
      ].join("\n"),
    );
  });

  it("with the author column and a few columns off", () => {
    const cols = { ...defaultCsvColumns(), author: true, issue_summary: false, link: false, description: false };
    expect(buildWorklogCsv([{ ...rows[0], author_name: "Mia" }], cols, "")).toBe(
      "Author,Issue Key,Start Time,Time Spent\nMia,ZEN-1,2026-03-02 09:05,00:01",
    );
  });

  it("is empty text with no column on, and leaves the link out without a Jira address", () => {
    const none = Object.fromEntries(Object.keys(defaultCsvColumns()).map((k) => [k, false])) as ReturnType<
      typeof defaultCsvColumns
    >;
    expect(buildWorklogCsv(rows, none, "https://x")).toBe("");
    expect(buildWorklogCsv(rows.slice(0, 1), { ...none, link: true }, "")).toBe("Link\n");
  });

  it.each([
    ["2026-03-02T23:59:59+01:00", "2026-03-02 23:59"],
    ["2026-03-29T01:30:00Z", "2026-03-29 03:30"],
    ["not a time", "not a time"],
  ])("csvDateTime(%s) = %s", (stamp, out) => expect(csvDateTime(stamp)).toBe(out));
});

describe("aggregateBreakdown", () => {
  it("sorts by time, then entries, then key; pct of the whole", () => {
    const rows = aggregateBreakdown(
      [entry("B-1", 1200), entry("A-1", 3600), entry("B-1", 1200), entry("B-1", 1200), entry("C-1", 3600)],
      "duration",
    );
    expect(rows.map((r) => [r.key, r.seconds, r.entries, r.pct])).toEqual([
      ["B-1", 3600, 3, 33],
      ["A-1", 3600, 1, 33],
      ["C-1", 3600, 1, 33],
    ]);
  });

  it("sorts by entries, then time", () => {
    const rows = aggregateBreakdown([entry("A", 100), entry("B", 50), entry("B", 50), entry("C", 500)], "entries");
    expect(rows.map((r) => r.key)).toEqual(["B", "C", "A"]);
  });

  it("keeps the first non-empty summary and the first entry's hue key", () => {
    const [r] = aggregateBreakdown(
      [entry("A", 1, { summary: null, hueKey: "EPIC-1" }), entry("A", 1, { summary: "Title", hueKey: "A" })],
      "duration",
    );
    expect([r.summary, r.hueKey]).toEqual(["Title", "EPIC-1"]);
  });

  it("never cuts off the live issue: limit 3 with it sixth shows rows 1, 2 and it", () => {
    const entries = [600, 500, 400, 300, 200].map((s, i) => entry(`K-${i + 1}`, s));
    entries.push(entry("LIVE-1", 100, { live: true }));
    const rows = aggregateBreakdown(entries, "duration", 3);
    expect(rows.map((r) => r.key)).toEqual(["K-1", "K-2", "LIVE-1"]);
    expect(rows[2].pct).toBe(5);
    expect(aggregateBreakdown(entries, "duration", 0)).toEqual([]);
    expect(aggregateBreakdown(entries, "duration", -2)).toEqual([]);
  });

  it("an empty day with a paused timer gives its issue at 0 s and 0 %", () => {
    expect(aggregateBreakdown([entry("T-1", 0, { live: false })], "duration", 10)).toEqual([
      { key: "T-1", summary: null, hueKey: "T-1", seconds: 0, entries: 1, pct: 0, live: false },
    ]);
  });
});

describe("periodStartDate", () => {
  for (const zone of ZONES) {
    describe(zone, () => {
      inTimeZone(zone);
      it.each([
        ["2026-03-02", 2, "2026-03-01"],
        ["2026-03-02", 1, "2026-03-02"],
        ["2026-03-02", 0, "2026-03-02"],
        ["2025-03-31", 5, "2025-03-27"],
        ["2025-03-12", 9, "2025-03-04"],
        ["2026-01-10", 30, "2025-12-12"],
      ])("%s over %i days starts %s", (day, n, start) => expect(periodStartDate(day, n)).toBe(start));
    });
  }
});

describe("capacity bar", () => {
  it("7 h logged, 2 h suggested, 8 h target: scale 9 h, mark at 88.9 %", () => {
    const g = capacityGeometry(7 * 3600, 2 * 3600, 8 * 3600);
    expect(g.targetPct).toBeCloseTo(88.89, 2);
    expect(g.loggedPct).toBeCloseTo(77.78, 2);
    expect(g.showTarget).toBe(true);
  });

  it("hides the target mark at the end of the bar, and never divides by 0", () => {
    expect(capacityGeometry(3600, 0, 8 * 3600).showTarget).toBe(false);
    expect(capacityGeometry(0, 0, 0)).toEqual({ loggedPct: 0, pendingPct: 0, targetPct: 0, showTarget: true });
  });

  it.each([
    [0, ""],
    [-5, ""],
    [29, ""],
    [30, "1m"],
    [2700, "45m"],
    [7200, "2h"],
    [7530, "2h 6m"],
  ])("formatCapacity(%i) = %j", (s, out) => expect(formatCapacity(s)).toBe(out));
});

describe("gearAtTop", () => {
  const list = (scrollTop: number, scrollHeight = 200, clientHeight = 60) => ({
    scrollTop,
    scrollHeight,
    clientHeight,
  });
  it.each([
    ["no scrolling", list(0, 60), false, true],
    ["no height", list(0, 100, 0), false, true],
    ["at the top the thumb covers the top row: to the bottom", list(0), true, false],
    ["at the bottom the thumb covers the bottom row: to the top", list(140), false, true],
    ["in the middle it stays at the bottom", list(70), false, false],
    ["in the middle it stays at the top", list(70), true, true],
  ])("%s", (_name, el, atTop, want) => expect(gearAtTop(el, 18, atTop)).toBe(want));
});

describe("plain report", () => {
  it("groups notes under their issue in order of first appearance", () => {
    expect(
      buildPlainReport([
        { issue_key: "T-1", issue_summary: "Timer task", description: "(in progress)" },
        { issue_key: "A-1", issue_summary: null, description: "first" },
        { issue_key: "B-2", issue_summary: "Bee", description: "" },
        { issue_key: "A-1", issue_summary: "Ay", description: "second" },
      ]),
    ).toBe("T-1 - Timer task\n  - (in progress)\n\nA-1 - Ay\n  - first\n  - second\n\nB-2 - Bee");
  });
});

describe("the CSV of a known day", () => {
  inTimeZone("Europe/Berlin");

  it("equals the fixture byte for byte", async () => {
    const { readFileSync } = await import("node:fs");
    const fixture = readFileSync("src/test/fixtures/report-2026-03-02.csv", "utf8");
    const rows: CsvRow[] = [
      {
        issue_key: "ZEN-1",
        issue_summary: 'Checkout, retry "failed" payments',
        started_at: "2026-03-02T07:40:00Z",
        duration_seconds: 4530,
        description: '=HYPERLINK("x")',
      },
      {
        issue_key: "ZEN-2",
        issue_summary: null,
        started_at: "2026-03-02T10:05:59+01:00",
        duration_seconds: 90,
        description: "two\nlines",
      },
      {
        issue_key: "ZEN-3",
        issue_summary: "Tidy",
        started_at: "2026-03-02T23:50:00+01:00",
        duration_seconds: 2700,
        description: "-5 min",
      },
    ];
    expect(buildWorklogCsv(rows, defaultCsvColumns(), "https://acme.atlassian.net/")).toBe(fixture);
  });
});
