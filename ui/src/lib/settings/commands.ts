// The interface's wrappers of the settings commands. Each passes the command's
// answer on and rejects with the core's error text unchanged.
import { invoke } from "../bridge";

// The connection as the core loads it; secrets come back masked.
export interface JiraConfigLoad {
  jira_base_url?: string;
  jira_site_url?: string;
  jira_email?: string;
  jira_auth_type?: string;
  jira_api_token?: string;
  jira_oauth_token?: string;
  jira_oauth_needs_reauth?: string;
  [key: string]: unknown;
}

export function settingsGet(key: string): Promise<string | null> {
  return invoke<string | null>("settings_get", { key });
}

export async function settingsSet(key: string, value: string): Promise<void> {
  await invoke("settings_set", { key, value });
}

export async function saveJiraConfig(baseUrl: string, email: string, apiToken: string): Promise<void> {
  await invoke("settings_save_jira_config", { baseUrl, email, apiToken });
}

export function loadJiraConfig(): Promise<JiraConfigLoad | null> {
  return invoke<JiraConfigLoad | null>("settings_load_jira_config", {});
}

export async function disconnectJira(): Promise<void> {
  await invoke("settings_disconnect_jira", {});
}
