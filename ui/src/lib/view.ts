// Which page a window shows: every window loads index.html, and the secondary
// windows add "?view=<name>". Anything else is the main window.
export type View = "main" | "settings" | "calendar" | "team-stats";

const SECONDARY: readonly View[] = ["settings", "calendar", "team-stats"];

export function viewFromSearch(search: string): View {
  const view = new URLSearchParams(search).get("view");
  return SECONDARY.find((v) => v === view) ?? "main";
}
