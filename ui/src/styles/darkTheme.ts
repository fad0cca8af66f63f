// The dark set of design tokens is written once, in an `@dark-theme { … }`
// block of tokens.css, and the build writes it out where it applies. CSS
// cannot join a media query and an attribute selector in one rule, so the
// block becomes two rules in its place: one for the desktop's dark preference
// and one for the explicit dark theme, which outranks the preference as the
// explicit light theme does.
import type { AtRule, Plugin } from "postcss";

export const darkTheme: Plugin = {
  postcssPlugin: "dark-theme",
  AtRule: {
    "dark-theme": (block: AtRule, { postcss }) => {
      const declarations = () => (block.nodes ?? []).map((node) => node.clone());
      const preferred = postcss.atRule({ name: "media", params: "(prefers-color-scheme: dark)" });
      preferred.append(postcss.rule({ selector: ":root", nodes: declarations() }));
      const chosen = postcss.rule({ selector: ':root[data-theme="dark"]', nodes: declarations() });
      block.replaceWith(preferred, chosen);
    },
  },
};
