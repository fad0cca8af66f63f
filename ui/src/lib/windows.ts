// Opening the secondary windows and bringing the main one forward. A secondary
// window is asked to come forward first; only when there is none is a new one
// created, so there is never a second copy.
import { createWindow, emitTo, type WindowOptions } from "./bridge";
import * as core from "./commands";

export type SettingsTab = "general" | "jira" | "tracking" | "calendar";

const APP_NAME = "Zentik Time Tracker";

const SECONDARY: Omit<WindowOptions, "url" | "title" | "width" | "height"> = {
  center: true,
  resizable: true,
  decorations: true,
  alwaysOnTop: false,
  skipTaskbar: false,
  visible: true,
};

async function openOrFocus(
  focus: () => Promise<boolean>,
  failureText: string,
  label: string,
  options: WindowOptions,
  whenFocused?: () => Promise<void>,
): Promise<void> {
  try {
    await core.setDockVisible({ visible: true });
    if (await focus()) {
      if (whenFocused) await whenFocused();
      return;
    }
  } catch (e) {
    console.error(failureText, e);
    return;
  }
  await createWindow(label, options);
}

// Opens the settings window or brings it forward, on `tab` when one is given.
export function openSettings(tab?: SettingsTab): Promise<void> {
  return openOrFocus(
    core.focusSettings,
    "Failed to open settings:",
    "settings",
    {
      ...SECONDARY,
      url: tab ? `index.html?view=settings&tab=${tab}` : "index.html?view=settings",
      title: `Settings — ${APP_NAME}`,
      width: 980,
      height: 640,
      minWidth: 820,
      minHeight: 540,
    },
    tab ? () => emitTo("settings", "settings-open-tab", { tab }) : undefined,
  );
}

export function openCalendar(): Promise<void> {
  return openOrFocus(core.focusCalendar, "Failed to open calendar:", "calendar", {
    ...SECONDARY,
    url: "index.html?view=calendar",
    title: `Calendar — ${APP_NAME}`,
    width: 1200,
    height: 620,
  });
}

export function openTeamStats(): Promise<void> {
  return openOrFocus(core.focusTeamStats, "Failed to open team stats:", "team-stats", {
    ...SECONDARY,
    url: "index.html?view=team-stats",
    title: `Team Statistics — ${APP_NAME}`,
    width: 1000,
    height: 680,
  });
}

export async function showMainWindow(): Promise<void> {
  await core.showMainWindow();
}
