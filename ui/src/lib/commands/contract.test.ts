// The command contract against the core: every name the interface can call
// must be a command of the dispatcher's real table, as the core itself lists
// it (`zentik-invoke --list-commands`), and only the contract names commands.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { contractNames } from "./define";

// Every contract module, including ones the index doesn't re-export.
import.meta.glob(["./*.ts", "!./*.test.ts"], { eager: true });

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../../../..");
const src = resolve(here, "../..");

function coreCommands(): Set<string> {
  const binary = process.env.ZENTIK_INVOKE ?? join(repo, "build", "zentik-invoke");
  if (!existsSync(binary)) {
    throw new Error(
      `${binary} is missing: build the core first (ninja -C build zentik-invoke) or set ZENTIK_INVOKE; ` +
        "the command contract can only be checked against the real dispatcher table",
    );
  }
  const out = execFileSync(binary, ["--list-commands"], { encoding: "utf8" });
  return new Set(out.split("\n").filter((line) => line !== ""));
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
