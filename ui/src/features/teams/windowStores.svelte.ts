// The stores of this window: every window loads its own page, so one module
// instance is one store per window.
import { TeamsStore } from "./teamsStore.svelte";
import { TeamStatsStore } from "./teamStatsStore.svelte";

export const teamsStore = new TeamsStore();
export const teamStatsStore = new TeamStatsStore(teamsStore);
