// The stores of the team statistics window: every window loads its own page,
// so one module instance is one store per window. The window's settings (its
// theme, the Jira site's address for links) are its own too: it shares none
// of the other windows' stores.
import { SettingsStoreImpl } from "../settings/settingsStore.svelte";
import { SuggestionCache } from "./suggestions";
import { TeamsStore } from "./teamsStore.svelte";
import { TeamStatsStore } from "./teamStatsStore.svelte";

export const settingsStore = new SettingsStoreImpl();

export const teamsStore = new TeamsStore();
export const teamStatsStore = new TeamStatsStore(teamsStore);
// The people of the Jira site the member picker suggests, fetched once.
export const suggestionCache = new SuggestionCache();
