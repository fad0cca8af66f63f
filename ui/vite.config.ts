import { defineConfig } from "vitest/config";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { svelteTesting } from "@testing-library/svelte/vite";
import type { Plugin as PostcssPlugin } from "postcss";
import type { Plugin } from "vite";
import { fontFilesByView, preloadScript } from "./src/lib/firstPaintFonts.ts";
import { darkTheme } from "./src/styles/darkTheme";

// The @fontsource style sheets offer each face as woff2 and woff; the webview
// reads woff2, so the woff fallback would only add files to the executable.
const woff2Only: PostcssPlugin = {
  postcssPlugin: "woff2-only",
  Declaration: {
    src: (decl) => {
      decl.value = decl.value.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']woff["']\)/g, "");
    },
  },
};

// The page's head asks for each window's first-paint fonts before its module
// script and style sheets (see src/lib/firstPaintFonts.ts).
const preloadFirstPaintFonts: Plugin = {
  name: "zentik-first-paint-fonts",
  apply: "build",
  transformIndexHtml: {
    order: "post",
    handler(html, ctx) {
      const script = `<script>${preloadScript(fontFilesByView(Object.keys(ctx.bundle ?? {})))}</script>`;
      const at = html.indexOf("</title>");
      if (at < 0) throw new Error("index.html has no <title> to put the font preloads after");
      return `${html.slice(0, at + 8)}\n    ${script}${html.slice(at + 8)}`;
    },
  },
};

export default defineConfig({
  plugins: [svelte(), svelteTesting(), preloadFirstPaintFonts],
  css: { postcss: { plugins: [woff2Only, darkTheme] } },
  // Fonts stay files: inlined in the style sheet they would be parsed by every window.
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: (file) => (/\.woff2?$/.test(file) ? false : undefined),
  },
  // Component tests render whole windows in jsdom; on a shared, busy machine
  // a wait can take far longer than the default 1 s (src/test/waitLimits.ts),
  // and a test, made of several, longer than the default 5 s.
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts"],
    setupFiles: ["src/test/waitLimits.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
