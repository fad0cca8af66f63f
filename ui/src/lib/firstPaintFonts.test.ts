import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { FIRST_PAINT_FONTS, fontFilesByView, preloadScript } from "./firstPaintFonts";
import { viewFromSearch, type View } from "./view";

const FILES = {
  main: ["/assets/a.woff2"],
  settings: ["/assets/s1.woff2", "/assets/s2.woff2"],
  calendar: ["/assets/c.woff2"],
  "team-stats": ["/assets/t.woff2"],
} satisfies Record<View, string[]>;

describe("preloadScript", () => {
  afterEach(() => {
    document.head.innerHTML = "";
    window.history.replaceState(null, "", "/index.html");
  });

  // The same addresses as viewFromSearch's table: the script must pick the
  // window the page will show.
  it.each([
    "",
    "?view=settings",
    "?tab=jira&view=calendar",
    "?view=team-stats",
    "?view=main",
    "?view=tasks",
    "?view=toString",
    "?view=",
  ])("%j preloads the fonts of the view the page shows", (search) => {
    window.history.replaceState(null, "", `/index.html${search}`);
    new Function(preloadScript(FILES))();
    const links = [...document.head.querySelectorAll("link")];
    expect(links.map((l) => new URL(l.href).pathname)).toEqual(FILES[viewFromSearch(search)]);
    for (const l of links) {
      expect([l.rel, l.as, l.type, l.crossOrigin]).toEqual(["preload", "font", "font/woff2", "anonymous"]);
    }
  });
});

describe("fontFilesByView", () => {
  const output = [
    "index.html",
    "assets/index-4GeHpd9D.js",
    "assets/inter-latin-400-normal-C38fXH4l.woff2",
    "assets/inter-latin-ext-400-normal-C1nco2VV.woff2",
    "assets/jetbrains-mono-latin-600-normal-Dtizs43-.woff2",
  ];

  it("maps each face to its emitted file, not to a longer name that starts alike", () => {
    const fonts = {
      main: ["inter-latin-400-normal"],
      settings: ["jetbrains-mono-latin-600-normal"],
      calendar: [],
      "team-stats": [],
    };
    expect(fontFilesByView(output, fonts)).toEqual({
      main: ["/assets/inter-latin-400-normal-C38fXH4l.woff2"],
      settings: ["/assets/jetbrains-mono-latin-600-normal-Dtizs43-.woff2"],
      calendar: [],
      "team-stats": [],
    });
  });

  it("fails the build on a face the build did not emit", () => {
    const fonts = { main: ["inter-latin-500-normal"], settings: [], calendar: [], "team-stats": [] };
    expect(() => fontFilesByView(output, fonts)).toThrow(
      "first-paint font inter-latin-500-normal: 0 files in the build",
    );
  });

  // Every listed face is one the style sheets declare: a bundled file of a
  // weight that fonts.css imports.
  it("lists only faces that the interface bundles", () => {
    const css = fs.readFileSync(path.resolve(__dirname, "../styles/fonts.css"), "utf8");
    for (const face of new Set(Object.values(FIRST_PAINT_FONTS).flat())) {
      const [, family, weight] = /^(inter|jetbrains-mono)-latin-(\d00)-normal$/.exec(face) ?? [];
      expect(family, face).toBeDefined();
      expect(css).toContain(`@import "@fontsource/${family}/${weight}.css";`);
      const file = path.resolve(__dirname, `../../node_modules/@fontsource/${family}/files/${face}.woff2`);
      expect(fs.existsSync(file), file).toBe(true);
    }
  });
});
