// One import for the whole contract: `import * as core from "$lib/commands"`
// or named imports. Each feature's commands live in their own module.
export { contractNames } from "./define";
export * from "./settings";
export * from "./recentWork";
export * from "./account";
export * from "./calendarEvents";
export * from "./teams";
export * from "./calendarSources";
export * from "./timer";
export * from "./worklogs";
export * from "./jira";
export * from "./desktop";
export * from "./autostart";
export * from "./jiraConnection";
export * from "./window";
export * from "./issueSearch";
export * from "./calendarWindow";
