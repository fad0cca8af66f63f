// The shape of the interface's sources, as ui/README.md states it: no import
// circle, each layer imports only the layers below it, and stores are built in
// one place per window, never imported as instances by another store.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = dirname(fileURLToPath(import.meta.url));

// Every relative import of a .ts or .svelte module: static (types included,
// since a type import ties two modules as firmly for a reader), re-exports and
// dynamic import().
const IMPORT =
  /(?:^|[^\w.$])(?:import|export)\s*(?:type\s+)?(?:[\w*{}\s,$]*?\s*from\s*)?["'](\.{1,2}\/[^"']*)["']|\bimport\(\s*["'](\.{1,2}\/[^"']*)["']\s*\)/g;

function isFile(path: string): boolean {
  return existsSync(path) && statSync(path).isFile();
}

function resolveImport(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.svelte`, join(base, "index.ts")]) {
    if (/\.(ts|svelte)$/.test(candidate) && isFile(candidate)) return candidate;
  }
  return null;
}

export function importsOf(text: string, from: string): string[] {
  const out = new Set<string>();
  for (const m of text.matchAll(IMPORT)) {
    const target = resolveImport(from, m[1] ?? m[2]);
    if (target) out.add(target);
  }
  return [...out];
}

// Module path (relative to src/) to the modules it imports.
function importGraph(root: string): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(ts|svelte)$/.test(entry)) {
        const deps = importsOf(readFileSync(path, "utf8"), path).map((d) => relative(root, d));
        graph.set(relative(root, path), deps);
      }
    }
  };
  walk(root);
  return graph;
}

// The import circles: strongly connected groups of two or more modules, or a
// module that imports itself.
export function circles(graph: Map<string, string[]>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    index.set(v, counter);
    low.set(v, counter);
    counter++;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const group: string[] = [];
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1 || (graph.get(v) ?? []).includes(v)) found.push(group.sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

function reach(graph: Map<string, string[]>, start: string): Set<string> {
  const seen = new Set<string>();
  const todo = [start];
  while (todo.length > 0) {
    const v = todo.pop()!;
    if (seen.has(v)) continue;
    seen.add(v);
    todo.push(...(graph.get(v) ?? []));
  }
  return seen;
}

const graph = importGraph(src);
const edges = [...graph].flatMap(([from, deps]) => deps.map((to) => ({ from, to })));
const layer = (path: string) => path.split("/")[0];
const windowOf = (path: string) => (path.startsWith("windows/") ? path.split("/")[1] : null);
const isTest = (path: string) => /\.test\.ts$/.test(path) || path.startsWith("test/");

// The modules that build stores: the shared stores, and the team statistics window's own.
const BUILDERS = ["features/stores.ts", "features/teams/windowStores.svelte.ts"];

describe("the import graph", () => {
  it("is read from the sources", () => {
    expect(graph.size).toBeGreaterThan(100);
    expect(graph.get("App.svelte")).toContain("windows/main/MainWindow.svelte");
  });

  it("finds a circle where there is one", () => {
    const sample = new Map([
      ["a.ts", ["b.ts"]],
      ["b.ts", ["c.ts"]],
      ["c.ts", ["a.ts"]],
      ["d.ts", ["a.ts"]],
      ["e.ts", ["e.ts"]],
    ]);
    expect(circles(sample)).toEqual([["a.ts", "b.ts", "c.ts"], ["e.ts"]]);
    const text = 'import type { A } from "./a";\nexport * from "./b";\nconst c = () => import("./c.svelte");';
    const here = join(src, "features", "x.ts");
    expect(importsOf(text, here).length).toBe(0); // no such files
    expect(importsOf('import { toIsoDate } from "../lib/dates";', here)).toEqual([join(src, "lib", "dates.ts")]);
  });

  it("has no circle", () => {
    expect(circles(graph)).toEqual([]);
  });
});

describe("the layers", () => {
  it("lib imports only lib", () => {
    const out = edges.filter((e) => !isTest(e.from) && layer(e.from) === "lib" && layer(e.to) !== "lib");
    expect(out).toEqual([]);
  });

  it("ui imports only lib and ui", () => {
    const out = edges.filter((e) => !isTest(e.from) && layer(e.from) === "ui" && !["lib", "ui"].includes(layer(e.to)));
    expect(out).toEqual([]);
  });

  it("features import no window", () => {
    expect(edges.filter((e) => layer(e.from) === "features" && layer(e.to) === "windows")).toEqual([]);
  });

  it("a window imports no other window", () => {
    const out = edges.filter((e) => windowOf(e.from) && windowOf(e.to) && windowOf(e.from) !== windowOf(e.to));
    expect(out).toEqual([]);
  });
});

describe("the stores", () => {
  // The modules that create a store, a cache or a ticker instance.
  const builders = [...graph.keys()].filter(
    (path) =>
      !isTest(path) &&
      /\bnew \w+(?:StoreImpl|Store|Impl|Cache|Ticker|Notifier)\(/.test(readFileSync(join(src, path), "utf8")),
  );

  it("are built only where a window's stores are built", () => {
    expect(builders.sort()).toEqual([...BUILDERS].sort());
  });

  it("no store module imports another store's instance", () => {
    const stores = [...graph.keys()].filter((path) => /Store\.svelte\.ts$/.test(path) && !BUILDERS.includes(path));
    expect(stores.length).toBeGreaterThan(10);
    const out = edges.filter((e) => stores.includes(e.from) && builders.includes(e.to));
    expect(out).toEqual([]);
  });

  it("the team statistics window builds its own and reaches no other window's", () => {
    const reached = [...reach(graph, "windows/team-stats/TeamStatsWindow.svelte")];
    expect(reached.filter((path) => builders.includes(path))).toEqual(["features/teams/windowStores.svelte.ts"]);
  });
});
