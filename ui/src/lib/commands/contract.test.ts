// The command contract against the core: every name the interface can call
// must be a command of the dispatcher's real table, as the core itself lists
// it (`zentik-invoke --list-commands`), and only the contract names commands.
// Likewise the error codes the interface decides on are the core's own
// (`zentik-invoke --list-error-codes`), and nothing decides on an error's words.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { ERROR_CODES } from "../errors";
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

// A text test (includes, match, startsWith, ...) applied to what reads as an
// error's words: errorText(...), a .message, a partner's error_description,
// or a value named error/err/e/failure/reason/...Error.
const ERROR_WORDS = String.raw`(?:errorText\([^)]*\)|\.message\b|error_description|\b(?:error|err|e|failure|reason|\w*Error)\b)`;
const TEXT_TEST = new RegExp(
  String.raw`${ERROR_WORDS}\s*(?:\?\?\s*"[^"]*"\s*\))?\s*(?:\.(?:toLowerCase|toUpperCase|trim)\(\))?\s*` +
    String.raw`\.(?:includes|match|matchAll|startsWith|endsWith|indexOf|search)\(` +
    String.raw`|\.(?:test|exec)\(\s*${ERROR_WORDS}`,
);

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
      text.split("\n").forEach((line, i) => {
        if (TEXT_TEST.test(line)) offenders.push(`${path}:${i + 1}: ${line.trim()}`);
      });
    }
    expect(offenders).toEqual([]);
  });

  it("come with one helper for an error's text, in lib/errors", () => {
    const copies = sources()
      .filter(({ path, text }) => path !== join("lib", "errors.ts") && /instanceof Error\s*\?\s*[\w.]+\.message/.test(text))
      .map(({ path }) => path);
    expect(copies).toEqual([]);
  });
});
