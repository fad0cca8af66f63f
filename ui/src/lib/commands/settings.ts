// Settings table and Jira connection commands: a key is read and written by
// name; the connection is saved, loaded (secrets come back masked) and ended.
import { command, command0 } from "./define";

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

export const settingsGet = command<{ key: string }, string | null>("settings_get");
export const settingsSet = command<{ key: string; value: string }, null>("settings_set");
export const settingsSaveJiraConfig = command<{ baseUrl: string; email: string; apiToken: string }, null>(
  "settings_save_jira_config",
);
export const settingsLoadJiraConfig = command0<JiraConfigLoad | null>("settings_load_jira_config");
export const settingsDisconnectJira = command0<null>("settings_disconnect_jira");
