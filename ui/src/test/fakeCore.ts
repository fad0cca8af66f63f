// A core behind the bridge mock for store tests: a settings table in memory,
// the launch-at-login and shortcut answers, and a log of emitted events.
import { installBridgeMock, type BridgeMock, type MockOptions } from "../lib/bridge-mock";

export interface FakeCore {
  mock: BridgeMock;
  table: Map<string, string>;
  // Emitted events in order, as [event, payload].
  events(): [string, unknown][];
  // settings_set calls in order, as [key, value].
  writes(): [string, string][];
  // settings_get keys in order.
  reads(): string[];
}

export function fakeCore(initial: Record<string, string> = {}, options: MockOptions = {}): FakeCore {
  const mock = installBridgeMock(options);
  const table = new Map(Object.entries(initial));
  mock
    .handle("settings_get", (a) => table.get(String(a.key)) ?? null)
    .handle("settings_set", (a) => {
      table.set(String(a.key), String(a.value));
      return null;
    })
    .handle("settings_load_jira_config", () => null)
    .handle("autostart_is_enabled", () => false)
    .handle("global_shortcuts_status", () => ({ toggle_window: true, toggle_timer: true }));
  return {
    mock,
    table,
    events: () => mock.callsOf("plugin:event|emit").map((a) => [String(a.event), a.payload] as [string, unknown]),
    writes: () => mock.callsOf("settings_set").map((a) => [String(a.key), String(a.value)] as [string, string]),
    reads: () => mock.callsOf("settings_get").map((a) => String(a.key)),
  };
}

export async function rejectionOf(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a rejection");
}
