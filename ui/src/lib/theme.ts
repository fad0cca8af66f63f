// The theme of a window that doesn't choose it: it follows "theme-changed".
import { listen } from "./bridge";
import type { Theme } from "./settings/table";

// The window's settings store: its theme field and what paints it.
interface ThemedSettings {
  theme: Theme;
  applyTheme(): void;
}

export function themeFromPayload(payload: unknown): Theme {
  return payload === "light" || payload === "dark" ? payload : "system";
}

// Returns the function that stops following.
export function followThemeChanges(settings: ThemedSettings): () => void {
  const pending = listen("theme-changed", (e) => {
    settings.theme = themeFromPayload(e.payload);
    settings.applyTheme();
  });
  return () => void pending.then((unlisten) => unlisten());
}
