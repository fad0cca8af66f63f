// The page side of the command bridge. Commands and built-in operations go to
// the core through the "zentik" script-message handler, whose reply is an
// envelope {ok, value} / {ok, error: {code, message}}; events come back through
// window.__zentik.dispatch, which the core calls in the addressed window.
import { CoreError, errorText, isErrorCode } from "./errors";

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
  windowLabel: string | null;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

export interface WindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  visible?: boolean;
}

export interface CurrentWindow {
  label: string;
  show(): Promise<void>;
  hide(): Promise<void>;
  unminimize(): Promise<void>;
  startDragging(): Promise<void>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
}

export interface MessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

export interface EventHost {
  dispatch(event: { event: string; payload?: unknown; windowLabel?: string | null }): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { zentik?: MessageHandler } };
    __ZENTIK_WINDOW__?: string;
    __zentik?: EventHost;
  }
}

// The event the core sends to a window whose input focus changed.
export const FOCUS_EVENT = "zentik://focus";

const NO_BRIDGE = "The command bridge is not available in this page";

const listeners = new Map<string, Set<EventHandler>>();

function deliver(raw: { event: string; payload?: unknown; windowLabel?: string | null }): void {
  const handlers = listeners.get(raw.event);
  if (!handlers) return;
  const event: BridgeEvent = {
    event: raw.event,
    payload: raw.payload ?? null,
    windowLabel: raw.windowLabel ?? null,
  };
  // A handler may unlisten while we iterate: walk a copy.
  for (const handler of [...handlers]) {
    try {
      handler(event);
    } catch (e) {
      console.error(`Listener of ${raw.event} failed:`, e);
    }
  }
}

// The page's start-up script made window.__zentik; take over its dispatch so
// core events reach the listeners registered here.
if (typeof window !== "undefined") {
  const host = window.__zentik ?? ({} as EventHost);
  host.dispatch = deliver;
  window.__zentik = host;
}

// The error of a failed envelope: {code, message} from the core; a bare text
// (or a code the page doesn't know) is "internal".
function coreError(error: unknown): CoreError {
  if (error !== null && typeof error === "object") {
    const { code, message } = error as { code?: unknown; message?: unknown };
    return new CoreError(isErrorCode(code) ? code : "internal", errorText(message ?? ""));
  }
  return new CoreError("internal", errorText(error ?? ""));
}

// Resolves with the command's value; rejects with a CoreError.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.zentik;
  if (!handler) throw new CoreError("internal", NO_BRIDGE);
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args });
  } catch (e) {
    throw new CoreError("internal", errorText(e));
  }
  if (typeof reply === "string") {
    // A reply may arrive as JSON text rather than a structured value.
    try {
      reply = JSON.parse(reply);
    } catch {
      throw new CoreError("internal", `Malformed reply to ${cmd}`);
    }
  }
  if (reply === null || typeof reply !== "object" || typeof (reply as { ok?: unknown }).ok !== "boolean") {
    throw new CoreError("internal", `Malformed reply to ${cmd}`);
  }
  const envelope = reply as { ok: boolean; value?: unknown; error?: unknown };
  if (!envelope.ok) throw coreError(envelope.error);
  return (envelope.value ?? null) as T;
}

// Listeners hear the event whichever window it was addressed to.
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const entry = handler as EventHandler;
  set.add(entry);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) listeners.delete(event);
  };
}

// To every window, this one included.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target: label, event, payload: payload ?? null });
}

// Opening a window never fails its caller: a refusal is only logged.
export async function createWindow(label: string, options: WindowOptions): Promise<void> {
  const args: Record<string, unknown> = {
    label,
    url: options.url,
    title: options.title,
    width: options.width,
    height: options.height,
    center: options.center ?? false,
    resizable: options.resizable ?? true,
    decorations: options.decorations ?? true,
    alwaysOnTop: options.alwaysOnTop ?? false,
    skipTaskbar: options.skipTaskbar ?? false,
    visible: options.visible ?? true,
  };
  if (options.minWidth !== undefined) args.minWidth = options.minWidth;
  if (options.minHeight !== undefined) args.minHeight = options.minHeight;
  try {
    await invoke("plugin:window|create", args);
  } catch (e) {
    console.error(`Failed to create window ${label}:`, e);
  }
}

export function currentWindow(): CurrentWindow {
  const label = window.__ZENTIK_WINDOW__ ?? "";
  const op = (name: string) => async () => {
    await invoke(`plugin:window|${name}`, {});
  };
  return {
    label,
    show: op("show"),
    hide: op("hide"),
    unminimize: op("unminimize"),
    startDragging: op("start_dragging"),
    onFocusChanged: (handler) =>
      listen<{ focused?: unknown }>(FOCUS_EVENT, (e) => handler(e.payload?.focused === true)),
  };
}

// Where the pointer is over this window's page, in page units; null when it is
// not over the page (elsewhere on screen, or under another window).
export async function cursorPosition(): Promise<{ x: number; y: number } | null> {
  const at = await invoke<{ x?: unknown; y?: unknown } | null>("plugin:window|cursor_position", {});
  if (at === null || typeof at !== "object") return null;
  const { x, y } = at;
  return typeof x === "number" && typeof y === "number" ? { x, y } : null;
}

export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version", {});
}

export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

export async function exitApp(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart", {});
}
