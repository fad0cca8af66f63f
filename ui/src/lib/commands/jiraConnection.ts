// Making, checking and ending the Jira connection (API token or OAuth sign-in).
import { command, command0 } from "./define";

export interface JiraUser {
  accountId: string;
  displayName?: string | null;
  emailAddress?: string | null;
  avatarUrls?: Record<string, string> | null;
}

export interface JiraSite {
  cloud_id: string;
  name: string;
  url: string;
}

export interface OauthStart {
  device_code: string;
  authorize_url: string;
  expires_in: number;
  interval: number;
}

export const jiraTestConnection = command<{ baseUrl: string; email: string; apiToken: string }, JiraUser>(
  "jira_test_connection",
);
export const jiraGetMyself = command0<JiraUser>("jira_get_myself");
// Also stores the answer as the site address.
export const jiraResolveSiteUrl = command0<string>("jira_resolve_site_url");
export const jiraOauthStart = command0<OauthStart>("jira_oauth_start");
export const jiraOauthPoll = command<{ deviceCode: string }, { status: string }>("jira_oauth_poll");
export const jiraOauthListSites = command0<JiraSite[]>("jira_oauth_list_sites");
export const jiraOauthSelectSite = command<{ cloudId: string; siteUrl: string }, JiraUser>("jira_oauth_select_site");
