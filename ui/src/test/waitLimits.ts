// Waits sized for a busy machine. Component tests render whole windows in
// jsdom, and CI runs wherever a change is made, often beside other builds:
// Vitest's and Testing Library's one-second default for a wait fails there
// although the page does what it should. A wait that follows the page gets
// twenty seconds unless it names its own limit; a wait that succeeds returns as
// soon as its condition holds, so a quiet machine is no slower.
import { configure } from "@testing-library/svelte";
import { vi } from "vitest";

export const WAIT_LIMIT_MS = 20_000;

configure({ asyncUtilTimeout: WAIT_LIMIT_MS });

type Limits = Parameters<typeof vi.waitFor>[1];
const withLimit = (options: Limits): Limits =>
  typeof options === "number" ? { timeout: options } : { timeout: WAIT_LIMIT_MS, ...options };

const waitFor = vi.waitFor;
const waitUntil = vi.waitUntil;
vi.waitFor = ((callback, options) => waitFor(callback, withLimit(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback, options) => waitUntil(callback, withLimit(options))) as typeof vi.waitUntil;
