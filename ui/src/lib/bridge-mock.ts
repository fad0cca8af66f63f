// A stand-in for the core behind the command bridge, for unit tests: it takes
// the place of window.webkit.messageHandlers.zentik, answers with the same
// envelopes the core sends, records every call and delivers events through
// window.__zentik.dispatch as the core does.
//
// It answers only names of the command contract (lib/commands), which a test
// holds against the core's own table: a handler for any other program command
// is refused when it is registered, so the fake can't answer a name the core
// doesn't have.
import { contractNames } from "./commands/define";
import { CoreError, type ErrorCode } from "./errors";

// Every contract module, so that the whole contract is known here.
import.meta.glob(["./commands/*.ts", "!./commands/*.test.ts"], { eager: true });

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

// A handler returns the command's value (or a promise of it); throwing a
// CoreError makes the command fail with its code and text, throwing a string
// or another Error fails it with that text and the code "internal".
export type MockHandler = (args: Record<string, unknown>) => unknown;

export interface BridgeMock {
  readonly calls: RecordedCall[];
  handle(cmd: string, handler: MockHandler): BridgeMock;
  callsOf(cmd: string): Record<string, unknown>[];
  deliver(event: string, payload?: unknown, windowLabel?: string | null): void;
  setFocused(focused: boolean): void;
  uninstall(): void;
}

export interface MockOptions {
  label?: string;
  version?: string;
}

type Failure = { ok: false; error: { code: ErrorCode; message: string } };

function refusal(message: string, code: ErrorCode = "internal"): Failure {
  return { ok: false, error: { code, message } };
}

function failure(e: unknown): Failure {
  if (e instanceof CoreError) return refusal(e.message, e.code);
  if (typeof e === "string") return refusal(e);
  if (e instanceof Error) return refusal(e.message);
  return refusal(String(e));
}

// Installs the mock in the page as window `label` (default "main"). Built-in
// operations behave as in the app for a single window: emit reaches this
// window, emit_to only when addressed to it, open_url keeps to its scheme scope,
// the window and process operations answer null, and any other "plugin:" name
// is refused by the ACL. A registered handler overrides a built-in. An unknown
// program command answers "Command {} not found".
export function installBridgeMock(options: MockOptions = {}): BridgeMock {
  const label = options.label ?? "main";
  const handlers = new Map<string, MockHandler>();
  const calls: RecordedCall[] = [];

  const deliver = (event: string, payload: unknown = null, windowLabel: string | null = null) => {
    window.__zentik?.dispatch({ event, payload, windowLabel });
  };

  const builtins: Record<string, MockHandler> = {
    "plugin:event|emit": (a) => {
      deliver(String(a.event), a.payload ?? null, null);
      return null;
    },
    "plugin:event|emit_to": (a) => {
      if (a.target === label) deliver(String(a.event), a.payload ?? null, label);
      return null;
    },
    "plugin:app|version": () => options.version ?? "0.6.1",
    "plugin:opener|open_url": (a) => {
      const url = String(a.url);
      if (!/^(mailto:|tel:|http:\/\/|https:\/\/)/.test(url)) throw `Not allowed to open url ${url}`;
      return null;
    },
  };
  for (const op of [
    "window|create",
    "window|show",
    "window|hide",
    "window|unminimize",
    "window|start_dragging",
    "window|cursor_position",
    "process|exit",
    "process|restart",
  ]) {
    builtins[`plugin:${op}`] = () => null;
  }

  const postMessage = async (message: { cmd: string; args: Record<string, unknown> }) => {
    const args = message.args ?? {};
    calls.push({ cmd: message.cmd, args });
    const handler = handlers.get(message.cmd) ?? builtins[message.cmd];
    if (!handler) {
      if (message.cmd.startsWith("plugin:")) return refusal(`Command ${message.cmd} not allowed by ACL`);
      return refusal(`Command ${message.cmd} not found`);
    }
    try {
      const value = await handler(args);
      return { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      return failure(e);
    }
  };

  const previousWebkit = window.webkit;
  const previousLabel = window.__ZENTIK_WINDOW__;
  window.webkit = { messageHandlers: { zentik: { postMessage } } };
  window.__ZENTIK_WINDOW__ = label;

  const mock: BridgeMock = {
    calls,
    handle(cmd, handler) {
      if (!cmd.startsWith("plugin:") && !contractNames().includes(cmd)) {
        throw new Error(`the fake core can't answer ${cmd}: it is not a command of the contract (lib/commands)`);
      }
      handlers.set(cmd, handler);
      return mock;
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    deliver,
    setFocused(focused) {
      deliver("zentik://focus", { focused }, label);
    },
    uninstall() {
      window.webkit = previousWebkit;
      window.__ZENTIK_WINDOW__ = previousLabel;
    },
  };
  return mock;
}
