export * from "./idle.svelte";
