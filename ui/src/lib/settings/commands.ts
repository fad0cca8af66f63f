// The interface's wrappers of the settings commands. Each passes the command's
// answer on and rejects with the core's error text unchanged.
import * as core from "../commands/settings";
import type { JiraConfigLoad } from "../commands/settings";

export type { JiraConfigLoad };

export function settingsGet(key: string): Promise<string | null> {
  return core.settingsGet({ key });
}

export async function settingsSet(key: string, value: string): Promise<void> {
  await core.settingsSet({ key, value });
}

export async function saveJiraConfig(baseUrl: string, email: string, apiToken: string): Promise<void> {
  await core.settingsSaveJiraConfig({ baseUrl, email, apiToken });
}

export function loadJiraConfig(): Promise<JiraConfigLoad | null> {
  return core.settingsLoadJiraConfig();
}

export async function disconnectJira(): Promise<void> {
  await core.settingsDisconnectJira();
}
