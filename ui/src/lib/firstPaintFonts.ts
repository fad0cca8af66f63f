// The font files each window draws its first screen with. The page's head asks
// for them before any script or style sheet loads, so that the first layout
// finds the faces ready. A face still loading at that moment is drawn with the
// fallback families of the font stack ("swap"), and looking those up in the
// system's font list costs the first frame far more than reading the file: the
// main window painted about 50 ms later without this. A face not listed here
// loads as before, when text first needs it; a listed face that a window does
// not use costs one small read.
import type { View } from "./view";

// Faces by their file names in the @fontsource packages (Latin subset, upright).
export const FIRST_PAINT_FONTS: Record<View, readonly string[]> = {
  main: [
    "inter-latin-400-normal",
    "inter-latin-600-normal",
    "inter-latin-700-normal",
    "jetbrains-mono-latin-600-normal",
  ],
  settings: [
    "inter-latin-400-normal",
    "inter-latin-600-normal",
    "inter-latin-700-normal",
    "jetbrains-mono-latin-400-normal",
    "jetbrains-mono-latin-500-normal",
    "jetbrains-mono-latin-600-normal",
  ],
  calendar: [
    "inter-latin-400-normal",
    "inter-latin-500-normal",
    "inter-latin-600-normal",
    "inter-latin-700-normal",
    "jetbrains-mono-latin-400-normal",
    "jetbrains-mono-latin-500-normal",
  ],
  "team-stats": [
    "inter-latin-400-normal",
    "inter-latin-500-normal",
    "inter-latin-600-normal",
    "inter-latin-700-normal",
    "jetbrains-mono-latin-400-normal",
    "jetbrains-mono-latin-500-normal",
  ],
};

// The addresses of the emitted files ("/assets/inter-latin-400-normal-<hash>.woff2")
// of each view's faces, from the names of the build's output files. A face
// without a file is a build error: the list has gone stale.
export function fontFilesByView(
  outputFiles: readonly string[],
  fonts: Record<View, readonly string[]> = FIRST_PAINT_FONTS,
): Record<View, string[]> {
  const fileOf = (face: string): string => {
    const found = outputFiles.filter((f) => /^assets\/(.+)-[\w-]{8}\.woff2$/.exec(f)?.[1] === face);
    if (found.length !== 1) throw new Error(`first-paint font ${face}: ${found.length} files in the build`);
    return `/${found[0]}`;
  };
  const out = {} as Record<View, string[]>;
  for (const [view, faces] of Object.entries(fonts) as [View, readonly string[]][]) out[view] = faces.map(fileOf);
  return out;
}

// The page-head script: one <link rel="preload" as="font"> per file of the
// window's view, chosen from the address as viewFromSearch does (any other or
// no view is the main window).
export function preloadScript(files: Record<View, readonly string[]>): string {
  return (
    `(() => { const files = ${JSON.stringify(files)};` +
    ` const view = new URLSearchParams(location.search).get("view");` +
    ` for (const href of Object.hasOwn(files, view) ? files[view] : files.main) {` +
    ` const link = document.createElement("link"); link.rel = "preload"; link.as = "font";` +
    ` link.type = "font/woff2"; link.crossOrigin = "anonymous"; link.href = href; document.head.append(link); } })();`
  );
}
