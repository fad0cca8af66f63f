import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import postcss, { type Root } from "postcss";
import { describe, expect, it } from "vitest";
import { darkTheme } from "./darkTheme";

const expand = (css: string): Root => postcss([darkTheme]).process(css, { from: undefined }).root;

// Each rule's place (its selector under its at-rules) and declarations.
function rules(root: Root): { at: string; decls: string[] }[] {
  const out: { at: string; decls: string[] }[] = [];
  root.walkRules((rule) => {
    const parent = rule.parent;
    const at =
      parent && parent.type === "atrule"
        ? `@${(parent as { name: string }).name} ${(parent as { params: string }).params} `
        : "";
    out.push({
      at: at + rule.selector,
      decls: (rule.nodes ?? []).flatMap((n) => (n.type === "decl" ? [`${n.prop}: ${n.value}`] : [])),
    });
  });
  return out;
}

describe("the dark set of tokens", () => {
  it("is written out for the desktop's preference and for the explicit theme, in its place", () => {
    const out = expand(
      ":root { --bg: #fff; }\n@dark-theme { color-scheme: dark; --bg: #000; }\n:root[data-os=linux] { --x: 1; }",
    );
    expect(rules(out)).toEqual([
      { at: ":root", decls: ["--bg: #fff"] },
      { at: "@media (prefers-color-scheme: dark) :root", decls: ["color-scheme: dark", "--bg: #000"] },
      { at: ':root[data-theme="dark"]', decls: ["color-scheme: dark", "--bg: #000"] },
      { at: ":root[data-os=linux]", decls: ["--x: 1"] },
    ]);
  });

  it("stands once in tokens.css and reaches both places of the built style sheet", () => {
    const here = dirname(fileURLToPath(import.meta.url));
    const source = readFileSync(join(here, "tokens.css"), "utf8");
    expect(source.match(/^@dark-theme\b/gm)).toHaveLength(1);
    expect(source).not.toMatch(/prefers-color-scheme/);
    const built = rules(expand(source));
    const preferred = built.filter((r) => r.at === "@media (prefers-color-scheme: dark) :root");
    const chosen = built.filter((r) => r.at === ':root[data-theme="dark"]');
    expect(preferred).toHaveLength(1);
    expect(preferred[0].decls.length).toBeGreaterThan(50);
    expect(chosen[0].decls).toEqual(preferred[0].decls);
  });
});
