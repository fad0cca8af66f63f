import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createWindow,
  currentWindow,
  emit,
  emitTo,
  exitApp,
  getVersion,
  invoke,
  listen,
  openUrl,
  relaunch,
  type BridgeEvent,
} from "./bridge";
import { CoreError } from "./errors";

type Post = (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>;

// A hand-made core: every message gets the reply `answer` computes.
function fakeCore(answer: Post) {
  const postMessage = vi.fn(answer);
  window.webkit = { messageHandlers: { zentik: { postMessage } } };
  return postMessage;
}

function coreSends(event: string, payload: unknown, windowLabel: string | null) {
  window.__zentik!.dispatch({ event, payload, windowLabel });
}

async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a rejection");
}

// What a rejection of invoke carries: always one CoreError, with its code and text.
async function coreFailure(p: Promise<unknown>): Promise<{ code: string; message: string }> {
  const e = await rejection(p);
  expect(e).toBeInstanceOf(CoreError);
  return { code: (e as CoreError).code, message: (e as CoreError).message };
}

afterEach(() => {
  delete window.webkit;
  delete window.__ZENTIK_WINDOW__;
  vi.restoreAllMocks();
});

describe("invoke", () => {
  it.each([
    ["an object", { ok: true, value: { a: 1 } }, { a: 1 }],
    ["a number", { ok: true, value: 42 }, 42],
    ["false", { ok: true, value: false }, false],
    ["null", { ok: true, value: null }, null],
    ["no value at all", { ok: true }, null],
    ["an envelope sent as JSON text", '{"ok":true,"value":"x"}', "x"],
  ])("resolves with the value of %s", async (_name, reply, expected) => {
    fakeCore(async () => reply);
    await expect(invoke("settings_get", { key: "theme" })).resolves.toEqual(expected);
  });

  it.each([
    [
      "an error envelope",
      async () => ({ ok: false, error: { code: "internal", message: "Command nope not found" } }),
      "internal",
      "Command nope not found",
    ],
    [
      "an error envelope with a code",
      async () => ({ ok: false, error: { code: "database_busy", message: "(code: 5) database is locked" } }),
      "database_busy",
      "(code: 5) database is locked",
    ],
    [
      "an error envelope sent as JSON text",
      async () => '{"ok":false,"error":{"code":"keyring","message":"Failed to save to keyring: no"}}',
      "keyring",
      "Failed to save to keyring: no",
    ],
    [
      "an error envelope with a code the page doesn't know",
      async () => ({ ok: false, error: { code: "later_code", message: "what happened" } }),
      "internal",
      "what happened",
    ],
    ["an error envelope with a bare text", async () => ({ ok: false, error: "refused" }), "internal", "refused"],
    [
      "a rejected message with an Error",
      async () => Promise.reject(new Error("handler gone")),
      "internal",
      "handler gone",
    ],
    ["a rejected message with a string", async () => Promise.reject("refused"), "internal", "refused"],
    ["an envelope without ok", async () => ({ value: 1 }), "internal", "Malformed reply to nope"],
    ["no reply", async () => undefined, "internal", "Malformed reply to nope"],
    ["JSON text that is not JSON", async () => "{oops", "internal", "Malformed reply to nope"],
  ])("rejects with a CoreError for %s", async (_name, answer, code, message) => {
    fakeCore(answer as Post);
    expect(await coreFailure(invoke("nope"))).toEqual({ code, message });
  });

  it("rejects with a CoreError when the page has no bridge", async () => {
    expect(await coreFailure(invoke("settings_get_all"))).toEqual({
      code: "internal",
      message: "The command bridge is not available in this page",
    });
  });

  it("posts the command with its arguments, and an empty object when none are given", async () => {
    const post = fakeCore(async () => ({ ok: true, value: null }));
    await invoke("settings_set", { key: "theme", value: "dark" });
    await invoke("settings_get_all");
    expect(post.mock.calls.map((c) => c[0])).toEqual([
      { cmd: "settings_set", args: { key: "theme", value: "dark" } },
      { cmd: "settings_get_all", args: {} },
    ]);
  });
});

describe("built-in operations", () => {
  beforeEach(() => {
    window.__ZENTIK_WINDOW__ = "settings";
  });

  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["emit", () => emit("theme-changed", "dark"), "plugin:event|emit", { event: "theme-changed", payload: "dark" }],
    [
      "emit without payload",
      () => emit("calendar-synced"),
      "plugin:event|emit",
      { event: "calendar-synced", payload: null },
    ],
    [
      "emitTo",
      () => emitTo("settings", "settings-open-tab", { tab: "jira" }),
      "plugin:event|emit_to",
      { target: "settings", event: "settings-open-tab", payload: { tab: "jira" } },
    ],
    ["getVersion", () => getVersion(), "plugin:app|version", {}],
    ["openUrl", () => openUrl("https://example.com/a"), "plugin:opener|open_url", { url: "https://example.com/a" }],
    ["exitApp", () => exitApp(3), "plugin:process|exit", { code: 3 }],
    ["exitApp default", () => exitApp(), "plugin:process|exit", { code: 0 }],
    ["relaunch", () => relaunch(), "plugin:process|restart", {}],
    ["show", () => currentWindow().show(), "plugin:window|show", {}],
    ["hide", () => currentWindow().hide(), "plugin:window|hide", {}],
    ["unminimize", () => currentWindow().unminimize(), "plugin:window|unminimize", {}],
    ["startDragging", () => currentWindow().startDragging(), "plugin:window|start_dragging", {}],
    [
      "createWindow with defaults",
      () => createWindow("calendar", { url: "index.html?view=calendar", title: "Calendar", width: 900, height: 700 }),
      "plugin:window|create",
      {
        label: "calendar",
        url: "index.html?view=calendar",
        title: "Calendar",
        width: 900,
        height: 700,
        center: false,
        resizable: true,
        decorations: true,
        alwaysOnTop: false,
        skipTaskbar: false,
        visible: true,
      },
    ],
    [
      "createWindow with every option",
      () =>
        createWindow("settings", {
          url: "index.html?view=settings&tab=jira",
          title: "Settings",
          width: 720,
          height: 560,
          minWidth: 600,
          minHeight: 480,
          center: true,
          resizable: false,
          decorations: false,
          alwaysOnTop: true,
          skipTaskbar: true,
          visible: false,
        }),
      "plugin:window|create",
      {
        label: "settings",
        url: "index.html?view=settings&tab=jira",
        title: "Settings",
        width: 720,
        height: 560,
        minWidth: 600,
        minHeight: 480,
        center: true,
        resizable: false,
        decorations: false,
        alwaysOnTop: true,
        skipTaskbar: true,
        visible: false,
      },
    ],
  ])("%s sends its operation", async (_name, call, cmd, args) => {
    const post = fakeCore(async () => ({ ok: true, value: null }));
    await call();
    expect(post).toHaveBeenCalledTimes(1);
    expect(post.mock.calls[0][0]).toEqual({ cmd, args });
  });

  it("getVersion resolves with the core's answer", async () => {
    fakeCore(async () => ({ ok: true, value: "0.6.1" }));
    await expect(getVersion()).resolves.toBe("0.6.1");
  });

  it("openUrl rejects with the core's refusal", async () => {
    fakeCore(async (m) => ({
      ok: false,
      error: { code: "internal", message: `Not allowed to open url ${m.args.url}` },
    }));
    expect(await coreFailure(openUrl("file:///etc/passwd"))).toEqual({
      code: "internal",
      message: "Not allowed to open url file:///etc/passwd",
    });
  });

  it("a refused window creation is logged, not thrown", async () => {
    fakeCore(async () => ({
      ok: false,
      error: { code: "internal", message: "a window labelled calendar already exists" },
    }));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(createWindow("calendar", { url: "x", title: "t", width: 1, height: 1 })).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith(
      "Failed to create window calendar:",
      new CoreError("internal", "a window labelled calendar already exists"),
    );
  });

  it("the current window's label comes from the page's start-up script", () => {
    expect(currentWindow().label).toBe("settings");
    delete window.__ZENTIK_WINDOW__;
    expect(currentWindow().label).toBe("");
  });

  it("a window operation's failure rejects with its text", async () => {
    fakeCore(async (m) => ({ ok: false, error: { code: "internal", message: `Command ${m.cmd} not allowed by ACL` } }));
    expect(await coreFailure(currentWindow().hide())).toEqual({
      code: "internal",
      message: "Command plugin:window|hide not allowed by ACL",
    });
  });
});

describe("events", () => {
  it("a listener hears its event with payload and window label, whichever window it was addressed to", async () => {
    const heard: BridgeEvent[] = [];
    const unlisten = await listen("settings-changed", (e) => heard.push(e));
    coreSends("settings-changed", { refreshTasks: true }, null);
    coreSends("settings-changed", { refreshIdle: true }, "settings");
    coreSends("theme-changed", "dark", null);
    window.__zentik!.dispatch({ event: "settings-changed" });
    unlisten();
    expect(heard).toEqual([
      { event: "settings-changed", payload: { refreshTasks: true }, windowLabel: null },
      { event: "settings-changed", payload: { refreshIdle: true }, windowLabel: "settings" },
      { event: "settings-changed", payload: null, windowLabel: null },
    ]);
  });

  it("unlisten stops one listener and leaves the others", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await listen("calendar-synced", (e) => a.push(e.payload));
    const stopB = await listen("calendar-synced", (e) => b.push(e.payload));
    coreSends("calendar-synced", 1, null);
    stopA();
    stopA();
    coreSends("calendar-synced", 2, null);
    stopB();
    coreSends("calendar-synced", 3, null);
    expect(a).toEqual([1]);
    expect(b).toEqual([1, 2]);
  });

  it("a listener may unlisten while the event is delivered, and a failing one does not stop the rest", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const order: string[] = [];
    let stopFirst: () => void = () => {};
    stopFirst = await listen("hotkey-toggle-timer", () => {
      order.push("first");
      stopFirst();
    });
    const stopThrow = await listen("hotkey-toggle-timer", () => {
      throw new Error("boom");
    });
    const stopLast = await listen("hotkey-toggle-timer", () => order.push("last"));
    coreSends("hotkey-toggle-timer", null, "main");
    coreSends("hotkey-toggle-timer", null, "main");
    stopThrow();
    stopLast();
    expect(order).toEqual(["first", "last", "last"]);
    expect(log).toHaveBeenCalledTimes(2);
  });

  it("focus changes reach onFocusChanged as booleans until unlistened", async () => {
    const seen: boolean[] = [];
    const unlisten = await currentWindow().onFocusChanged((f) => seen.push(f));
    coreSends("zentik://focus", { focused: false }, "main");
    coreSends("zentik://focus", { focused: true }, "main");
    unlisten();
    coreSends("zentik://focus", { focused: false }, "main");
    expect(seen).toEqual([false, true]);
  });
});

describe("start-up", () => {
  it("keeps the object the start-up script made and takes over its dispatch", async () => {
    vi.resetModules();
    const stub = vi.fn();
    const host = { dispatch: stub };
    window.__zentik = host;
    const fresh = await import("./bridge");
    expect(window.__zentik).toBe(host);
    const heard: unknown[] = [];
    await fresh.listen("x", (e) => heard.push(e.payload));
    window.__zentik.dispatch({ event: "x", payload: 7, windowLabel: null });
    expect(heard).toEqual([7]);
    expect(stub).not.toHaveBeenCalled();
  });
});
