// The typed command contract: the only place the interface names a core
// command. Each feature module declares its commands with `command`, which
// records the name so that a test can hold the whole set against the core's
// real dispatcher table.
import { invoke } from "../bridge";

const names = new Set<string>();

// Every command name the interface can call (filled as the modules load).
export function contractNames(): string[] {
  return [...names].sort();
}

type NoArgs = Record<string, never>;

// A name is declared once: two modules naming the same command would drift.
function declare(name: string): void {
  if (names.has(name)) throw new Error(`command ${name} is declared twice in the contract`);
  names.add(name);
}

// A command that takes no arguments: `call()`.
export function command0<Result>(name: string): () => Promise<Result> {
  declare(name);
  return () => invoke<Result>(name, {});
}

// A command with camelCase arguments: `call({issueKey, ...})`.
export function command<Args extends object, Result>(name: string): (args: Args) => Promise<Result> {
  declare(name);
  // An argument left undefined is left out, so the core sees it as absent.
  return (args: Args) =>
    invoke<Result>(
      name,
      Object.fromEntries(Object.entries(args as Record<string, unknown>).filter(([, v]) => v !== undefined)),
    );
}

export type { NoArgs };
