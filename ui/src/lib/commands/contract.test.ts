// The command contract against the core: every name the interface can call
// must be a command of the dispatcher's real table, as the core itself lists
// it (`zentik-invoke --list-commands`), and only the contract names commands.
// Likewise the error codes the interface decides on are the core's own
// (`zentik-invoke --list-error-codes`), and nothing decides on an error's words.
// And a setting's key is named in the settings table only.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { ERROR_CODES } from "../errors";
import { SETTINGS, STORE_KEYS } from "../settings/table";
import { contractNames } from "./define";

// Every contract module, including ones the index doesn't re-export.
import.meta.glob(["./*.ts", "!./*.test.ts"], { eager: true });

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../../../..");
const src = resolve(here, "../..");

function coreList(flag: string): string[] {
  const binary = process.env.ZENTIK_INVOKE ?? join(repo, "build", "zentik-invoke");
  if (!existsSync(binary)) {
    throw new Error(
      `${binary} is missing: build the core first (ninja -C build zentik-invoke) or set ZENTIK_INVOKE; ` +
        "the command contract can only be checked against the real dispatcher table",
    );
  }
  const out = execFileSync(binary, [flag], { encoding: "utf8" });
  return out.split("\n").filter((line) => line !== "");
}

function coreCommands(): Set<string> {
  return new Set(coreList("--list-commands"));
}

// Every interface source file (tests left out) with its path under src/.
function sources(): { path: string; text: string }[] {
  const out: { path: string; text: string }[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) {
        walk(path);
        continue;
      }
      if (!/\.(ts|svelte)$/.test(entry) || /\.test\.ts$/.test(entry)) continue;
      out.push({ path: relative(src, path), text: readFileSync(path, "utf8") });
    }
  };
  walk(src);
  return out;
}

// A text test (includes, match, startsWith, exec, ...) applied to what reads
// as an error's words: its text (errorText(...), a .message, a partner's
// error_description, a stored sync_error/last_error, or a name the file binds
// to one of those, as `const text = errorText(e)` makes `text` one), or a
// value named error/err/e/failure/reason/...Error. A comparison with a literal
// counts for the text only: a typed kind (a `failure` of "admin_consent" |
// "other") is compared with its values by design.
const ERROR_TEXT = String.raw`(?:errorText\([^)]*\)|\.message\b|error_description|\b\w*_error\b)`;
const ERROR_NAMES = String.raw`\b(?:error|err|e|failure|reason|\w*Error)\b`;
const BOUND_TO_TEXT = new RegExp(
  String.raw`\b(?:const|let|var)\s+(\w+)\s*(?::\s*string\s*)?=\s*[\w.?]*?${ERROR_TEXT}(?![\w(.])`,
  "g",
);

function textTest(text: string): RegExp {
  const words = String.raw`(?:${text}|${ERROR_NAMES})`;
  return new RegExp(
    String.raw`${words}\s*(?:\?\?\s*"[^"]*"\s*\))?\s*(?:\??\.(?:toLowerCase|toUpperCase|trim)\(\))?\s*` +
      String.raw`\??\.(?:includes|match|matchAll|startsWith|endsWith|indexOf|search)\(` +
      String.raw`|\.(?:test|exec)\(\s*${words}` +
      String.raw`|(?<!typeof\s+[\w.?]*)${text}\s*(?:\??\.(?:toLowerCase|toUpperCase|trim)\(\))?\s*[!=]==?\s*["'\x60]` +
      String.raw`|["'\x60]\s*[!=]==?\s*[\w.?]*?${text}(?![\w.(\[])`,
  );
}

// The lines of a source that test an error's words, with their line numbers.
function wordTests(text: string): { line: number; text: string }[] {
  const bound = [...text.matchAll(BOUND_TO_TEXT)].map((m) => m[1]);
  const test = textTest(bound.length ? String.raw`(?:${ERROR_TEXT}|\b(?:${bound.join("|")})\b)` : ERROR_TEXT);
  const out: { line: number; text: string }[] = [];
  text.split("\n").forEach((line, i) => {
    if (test.test(line)) out.push({ line: i + 1, text: line.trim() });
  });
  return out;
}

describe("the command contract", () => {
  it("names only commands of the core's dispatcher table", () => {
    const table = coreCommands();
    expect(table.size).toBeGreaterThan(0);
    const names = contractNames();
    expect(names.length).toBeGreaterThan(0);
    const missing = names.filter((n) => !table.has(n));
    expect(missing, "contract names the core's table does not hold").toEqual([]);
  });

  it("is the only place outside the bridge that calls a core command by name", () => {
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir)) {
        const path = join(dir, entry);
        if (statSync(path).isDirectory()) {
          if (path !== here) walk(path);
          continue;
        }
        if (!/\.(ts|svelte)$/.test(entry) || /\.test\.ts$/.test(entry)) continue;
        const text = readFileSync(path, "utf8");
        // A call of invoke whose first argument is anything but a built-in ("plugin:...").
        for (const m of text.matchAll(/(?<!function\s)\binvoke\s*(?:<[^>()]*>)?\s*\(\s*([^,)]*)/g)) {
          if (!/^["'`]plugin:/.test(m[1])) offenders.push(`${relative(src, path)}: invoke(${m[1]}`);
        }
      }
    };
    walk(src);
    expect(offenders).toEqual([]);
  });
});

describe("the error codes", () => {
  it("are exactly the core's", () => {
    const core = coreList("--list-error-codes");
    expect(core.length).toBeGreaterThan(0);
    expect([...ERROR_CODES].sort()).toEqual([...core].sort());
  });

  it("are what the interface decides on: no source tests an error's words", () => {
    const offenders: string[] = [];
    for (const { path, text } of sources()) {
      for (const hit of wordTests(text)) offenders.push(`${path}:${hit.line}: ${hit.text}`);
    }
    expect(offenders).toEqual([]);
  });

  // The guard itself: what it must see, and what it must leave alone.
  it.each([
    ['errorText(e).includes("401")', true],
    ['e.message.startsWith("Request failed")', true],
    ['worklog.sync_error?.includes("404")', true],
    ['worklog.sync_error.includes("404")', true],
    ['account.last_error.startsWith("Token")', true],
    ["/401/.test(errorText(e))", true],
    ['if (errorText(e) === "Worklog not found") return;', true],
    ['if ("Worklog not found" !== e.message) return;', true],
    ['if (typeof e.message === "string") return;', false],
    ['if (failure === "admin_consent") return;', false],
    // A name bound to an error's text is one of its words in that file.
    ["const text = errorText(e);\nconst m = /^Jira API error: HTTP (\\d{3})/.exec(text);", true],
    ['const text = errorText(e);\nif (text.startsWith("Request failed: ")) return;', true],
    ['const msg: string = e.message;\nreturn msg.includes("denied");', true],
    ['let text = failure.message;\nif (text === "x") return;', true],
    // Deciding on the code, showing the text, or testing other words is fine.
    ['if (errorCode(e) === "keyring") fail(errorText(e));', false],
    ["return ADVICE[place][code] ?? null;", false],
    ['const text = errorText(e);\nreturn `${text}${/[.!?]$/.test(advice) ? "" : "."}`;', false],
    ['const text = title.trim();\nif (text.startsWith("#")) return;', false],
    ['if (e.key === "Escape") close();', false],
    ['if ("Escape" === e.key) close();', false],
    ['const code = err.code;\nif (code === "keyring") return;', false],
  ])("%s", (source, flagged) => {
    expect(wordTests(source).length > 0).toBe(flagged);
  });

  it("come with one helper for an error's text, in lib/errors", () => {
    const copies = sources()
      .filter(
        ({ path, text }) => path !== join("lib", "errors.ts") && /instanceof Error\s*\?\s*[\w.]+\.message/.test(text),
      )
      .map(({ path }) => path);
    expect(copies).toEqual([]);
  });
});

// The keys of the settings table, and the lines of a source that name a
// setting's key themselves: a settings read or write given a literal key, or
// a name the file binds to a literal, and any literal that is a key of the
// table written with an underscore (a one-word key such as "theme" is also an
// ordinary word, and is caught where it is read or written).
const TABLE_KEYS = new Set([...Object.values(SETTINGS).map((row) => row.key), ...Object.values(STORE_KEYS)]);
const LITERAL = String.raw`(["'\x60])([^"'\x60\n]*)\1`;

function keysNamed(text: string, tableKeys: ReadonlySet<string>): { line: number; text: string }[] {
  const bound = new Set(
    [...text.matchAll(/\b(?:const|let|var)\s+(\w+)\s*(?::\s*string\s*)?=\s*["'\x60]/g)].map((m) => m[1]),
  );
  const access = /\bsettings(?:Get|Set)\s*\(\s*\{\s*key\b\s*(?::\s*(["'\x60]|[\w$]+))?/g;
  const out: { line: number; text: string }[] = [];
  text.split("\n").forEach((line, i) => {
    const literalKey = [...line.matchAll(new RegExp(LITERAL, "g"))].some(
      (m) => m[2].includes("_") && tableKeys.has(m[2]),
    );
    const accessKey = [...line.matchAll(access)].some((m) => {
      const arg = m[1] ?? "key";
      return /^["'\x60]$/.test(arg) || bound.has(arg);
    });
    if (literalKey || accessKey) out.push({ line: i + 1, text: line.trim() });
  });
  return out;
}

describe("the settings table", () => {
  it("is the only place that names a setting's key", () => {
    const table = join("lib", "settings", "table.ts");
    const offenders: string[] = [];
    for (const { path, text } of sources()) {
      if (path === table) continue;
      for (const hit of keysNamed(text, TABLE_KEYS)) offenders.push(`${path}:${hit.line}: ${hit.text}`);
    }
    expect(offenders).toEqual([]);
  });

  // The guard itself: what it must see, and what it must leave alone.
  it.each([
    ['await settingsGet({ key: "pinned_issues" });', true],
    ["await settingsSet({ key: 'brand_new_key', value: \"1\" });", true],
    ['const HOURS_KEY = "team_stats_track_weekends";', true],
    ['export const K = "some_key";\nawait settingsGet({ key: K });', true],
    ['const key = "some_key";\nawait settingsSet({ key, value });', true],
    ['if (mode === "jql_filter") return;', true],
    ['await settingsGet({ key: "theme" });', true],
    ["await settingsGet({ key: SETTINGS.theme.key });", false],
    ["await settingsSet({ key: STORE_KEYS.pinnedIssues, value });", false],
    ["const key = SETTINGS.workingHoursDays.key;\nawait settingsSet({ key, value });", false],
    ['if (field === "theme") this.applyTheme();', false],
    ['const label = "Pinned issues";', false],
  ])("%s", (source, flagged) => {
    const keys = new Set(["pinned_issues", "team_stats_track_weekends", "jql_filter", "theme"]);
    expect(keysNamed(source, keys).length > 0).toBe(flagged);
  });
});
