// The operations of the settings store that make, change and end the Jira
// connection: connect by API token after a test, disconnect, OAuth sign-in
// through the vendor service with the choice of a site, and the background
// refreshes of the user and of the site address.
//
// A sign-in carries the generation it started with; every step that finds the
// store's generation changed (a cancel, a disconnect, a new start) drops its
// result without touching the fields.
import { emit, openUrl } from "../../lib/bridge";
import {
  jiraGetMyself,
  jiraOauthListSites,
  jiraOauthPoll,
  jiraOauthSelectSite,
  jiraOauthStart,
  jiraResolveSiteUrl,
  jiraTestConnection,
  type JiraSite,
  type JiraUser,
} from "../../lib/commands";
import { errorCode, errorText } from "../../lib/errors";
import { ATLASSIAN_GATEWAY, isGatewayBaseUrl } from "../../lib/jira";
import { settingsDisconnectJira, settingsSaveJiraConfig, settingsSet } from "../../lib/commands/settings";
import { SETTINGS, type SettingValues } from "../../lib/settings/table";

export type { JiraUser };
export type JiraAuthType = "api_token" | "oauth";
export type OauthStatus = "idle" | "waiting" | "selecting_site" | "connecting";

// What these operations read and change: the settings store's connection
// fields, and its steps they chain to (called through the store).
export interface JiraConnectionState extends Pick<SettingValues, "userName" | "avatarUrl" | "jiraAccountId"> {
  jiraBaseUrl: string;
  jiraSiteUrl: string;
  jiraEmail: string;
  jiraAuthType: JiraAuthType;
  isConnected: boolean;
  oauthNeedsReauth: boolean;
  oauthStatus: OauthStatus;
  oauthSites: JiraSite[];
  oauthError: string | null;
  oauthPollTimer: ReturnType<typeof setTimeout> | null;
  oauthGeneration: number;
  cancelOauthLogin(): void;
  pollOauth(deviceCode: string, intervalSecs: number, lifetimeSecs: number, generation: number): void;
  loadOauthSites(generation: number): Promise<void>;
  selectOauthSite(site: JiraSite): Promise<string | null>;
  resolveSiteUrl(): Promise<void>;
  // Tells whoever keeps data of the old connection (the status names) to drop it.
  connectionChanged(): void;
}

export const OAUTH_UNAVAILABLE = "OAuth sign-in is temporarily unavailable — use an API token instead.";
export const OAUTH_RATE_LIMITED = "Too many sign-in attempts right now — try again in a few minutes.";
export const OAUTH_TIMED_OUT = "Authorization timed out — try again.";
export const OAUTH_DENIED = "You declined authorization — try again.";
export const OAUTH_EXPIRED = "Authorization expired — try again.";
export const OAUTH_KEYRING = "Couldn't store sign-in tokens: ";
export const OAUTH_NO_SITES = "No Jira sites are available for this Atlassian account.";

const avatarOf = (user: JiraUser) => user.avatarUrls?.["48x48"] || null;

// The connected user's name, id and avatar, in the store and in the table.
async function takeUser(store: JiraConnectionState, user: JiraUser): Promise<string> {
  const name = user.displayName ?? "";
  store.userName = name;
  store.jiraAccountId = user.accountId;
  store.avatarUrl = avatarOf(user);
  await settingsSet({ key: SETTINGS.avatarUrl.key, value: store.avatarUrl ?? "" });
  await settingsSet({ key: SETTINGS.jiraAccountId.key, value: user.accountId });
  await settingsSet({ key: SETTINGS.userName.key, value: name });
  return name;
}

async function announceConnectionChange(store: JiraConnectionState): Promise<void> {
  store.connectionChanged();
  await emit("settings-changed", { refreshTasks: true });
}

export async function testAndSave(
  store: JiraConnectionState,
  baseUrl: string,
  email: string,
  apiToken: string,
): Promise<string> {
  const user = await jiraTestConnection({ baseUrl, email, apiToken });
  await settingsSaveJiraConfig({ baseUrl, email, apiToken });
  store.jiraBaseUrl = baseUrl;
  store.jiraSiteUrl = "";
  if (isGatewayBaseUrl(baseUrl)) void store.resolveSiteUrl();
  store.jiraEmail = email;
  store.jiraAuthType = "api_token";
  store.isConnected = true;
  store.oauthNeedsReauth = false;
  const name = await takeUser(store, user);
  await announceConnectionChange(store);
  return name;
}

export async function disconnect(store: JiraConnectionState): Promise<void> {
  store.cancelOauthLogin();
  await settingsDisconnectJira();
  store.jiraBaseUrl = "";
  store.jiraSiteUrl = "";
  store.jiraEmail = "";
  store.isConnected = false;
  store.jiraAuthType = "api_token";
  store.oauthNeedsReauth = false;
  store.userName = "";
  store.avatarUrl = null;
  store.jiraAccountId = null;
  await announceConnectionChange(store);
}

export async function startOauthLogin(store: JiraConnectionState): Promise<void> {
  if (store.oauthStatus !== "idle") return;
  store.oauthError = null;
  store.oauthStatus = "waiting";
  const generation = ++store.oauthGeneration;
  try {
    const start = await jiraOauthStart();
    if (store.oauthGeneration !== generation) return;
    await openUrl(start.authorize_url);
    store.pollOauth(start.device_code, start.interval, start.expires_in, generation);
  } catch (e) {
    if (store.oauthGeneration !== generation) return;
    const code = errorCode(e);
    store.oauthStatus = "idle";
    store.oauthError =
      code === "oauth_not_configured" ? OAUTH_UNAVAILABLE : code === "rate_limited" ? OAUTH_RATE_LIMITED : errorText(e);
  }
}

export function cancelOauthLogin(store: JiraConnectionState): void {
  store.oauthGeneration++;
  if (store.oauthPollTimer !== null) clearTimeout(store.oauthPollTimer);
  store.oauthPollTimer = null;
  store.oauthStatus = "idle";
  store.oauthSites = [];
  store.oauthError = null;
}

export function pollOauth(
  store: JiraConnectionState,
  deviceCode: string,
  intervalSecs: number,
  lifetimeSecs: number,
  generation: number,
): void {
  const started = Date.now();
  const current = () => store.oauthGeneration === generation && store.oauthStatus === "waiting";
  const fail = (message: string) => {
    store.oauthStatus = "idle";
    store.oauthError = message;
  };

  const poll = async () => {
    store.oauthPollTimer = null;
    if (!current()) return;
    if (Date.now() - started > lifetimeSecs * 1000) {
      fail(OAUTH_TIMED_OUT);
      return;
    }
    try {
      const answer = await jiraOauthPoll({ deviceCode });
      if (!current()) return;
      switch (answer.status) {
        case "approved":
          store.oauthPollTimer = null;
          await store.loadOauthSites(generation);
          return;
        case "denied":
          fail(OAUTH_DENIED);
          return;
        case "expired":
        case "invalid":
          fail(OAUTH_EXPIRED);
          return;
      }
    } catch (e) {
      if (errorCode(e) === "keyring") {
        if (current()) fail(OAUTH_KEYRING + errorText(e));
        return;
      }
      // Any other failure (the network, the service) is retried at the next poll.
    }
    schedule();
  };

  const schedule = () => {
    if (!current()) return;
    store.oauthPollTimer = setTimeout(poll, intervalSecs * 1000);
  };
  schedule();
}

export async function loadOauthSites(store: JiraConnectionState, generation: number): Promise<void> {
  try {
    const sites = await jiraOauthListSites();
    if (store.oauthGeneration !== generation) return;
    if (sites.length === 0) {
      store.oauthStatus = "idle";
      store.oauthError = OAUTH_NO_SITES;
    } else if (sites.length === 1) {
      await store.selectOauthSite(sites[0]);
    } else {
      store.oauthSites = sites;
      store.oauthStatus = "selecting_site";
    }
  } catch (e) {
    if (store.oauthGeneration !== generation) return;
    store.oauthStatus = "idle";
    store.oauthError = errorText(e);
  }
}

export async function selectOauthSite(store: JiraConnectionState, site: JiraSite): Promise<string | null> {
  store.oauthStatus = "connecting";
  try {
    const user = await jiraOauthSelectSite({ cloudId: site.cloud_id, siteUrl: site.url });
    store.jiraAuthType = "oauth";
    store.jiraBaseUrl = `${ATLASSIAN_GATEWAY}/ex/jira/${encodeURIComponent(site.cloud_id)}`;
    store.jiraSiteUrl = site.url;
    store.jiraEmail = "";
    store.isConnected = true;
    store.oauthNeedsReauth = false;
    const name = await takeUser(store, user);
    store.oauthStatus = "idle";
    store.oauthSites = [];
    store.oauthError = null;
    await announceConnectionChange(store);
    return name;
  } catch (e) {
    store.oauthError = errorText(e);
    store.oauthStatus = store.oauthSites.length > 1 ? "selecting_site" : "idle";
    return null;
  }
}

export async function fetchAndSaveAvatar(store: JiraConnectionState): Promise<void> {
  try {
    const user = await jiraGetMyself();
    const avatar = avatarOf(user);
    if (avatar) {
      store.avatarUrl = avatar;
      await settingsSet({ key: SETTINGS.avatarUrl.key, value: avatar });
    }
    const unknownBefore = store.jiraAccountId === null;
    store.jiraAccountId = user.accountId;
    await settingsSet({ key: SETTINGS.jiraAccountId.key, value: user.accountId });
    if (user.displayName) {
      store.userName = user.displayName;
      await settingsSet({ key: SETTINGS.userName.key, value: user.displayName });
    }
    if (unknownBefore) await emit("jira-user-resolved", { accountId: user.accountId });
  } catch {
    // The refresh is a courtesy: the stored values stay.
  }
}

export async function resolveSiteUrl(store: JiraConnectionState): Promise<void> {
  try {
    const url = await jiraResolveSiteUrl();
    if (url) store.jiraSiteUrl = url;
  } catch (e) {
    console.error("Failed to resolve Jira site URL:", e);
  }
}
