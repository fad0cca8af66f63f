// The theme of a window that doesn't choose it: it follows "theme-changed".
import { listen } from "./bridge";
import { SettingsStore, type Theme } from "../features/settings/settingsStore.svelte";

export function themeFromPayload(payload: unknown): Theme {
  return payload === "light" || payload === "dark" ? payload : "system";
}

// Returns the function that stops following.
export function followThemeChanges(): () => void {
  const pending = listen("theme-changed", (e) => {
    SettingsStore.theme = themeFromPayload(e.payload);
    SettingsStore.applyTheme();
  });
  return () => void pending.then((unlisten) => unlisten());
}
