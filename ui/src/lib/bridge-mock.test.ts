import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createWindow, currentWindow, emit, emitTo, getVersion, invoke, listen, openUrl } from "./bridge";
import { installBridgeMock, type BridgeMock } from "./bridge-mock";
import { CoreError, errorCode, errorText } from "./errors";

let mock: BridgeMock;

beforeEach(() => {
  mock = installBridgeMock({ label: "calendar" });
});

afterEach(() => {
  mock.uninstall();
});

async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a rejection");
}

describe("bridge mock", () => {
  it("answers registered commands and records every call in order", async () => {
    mock.handle("settings_get", (a) => (a.key === "theme" ? "dark" : null));
    mock.handle("settings_set", async () => undefined);
    await expect(invoke("settings_get", { key: "theme" })).resolves.toBe("dark");
    await expect(invoke("settings_get", { key: "other" })).resolves.toBeNull();
    await expect(invoke("settings_set", { key: "k", value: "v" })).resolves.toBeNull();
    expect(mock.calls.map((c) => c.cmd)).toEqual(["settings_get", "settings_get", "settings_set"]);
    expect(mock.callsOf("settings_get")).toEqual([{ key: "theme" }, { key: "other" }]);
  });

  it.each([
    [
      "a thrown string",
      () => {
        throw "disk full";
      },
      "internal",
      "disk full",
    ],
    [
      "a thrown Error",
      () => {
        throw new Error("disk full");
      },
      "internal",
      "disk full",
    ],
    ["a rejected promise", () => Promise.reject("no network"), "internal", "no network"],
    [
      "a thrown CoreError",
      () => {
        throw new CoreError("database_busy", "database is locked");
      },
      "database_busy",
      "database is locked",
    ],
    [
      "a rejected CoreError",
      () => Promise.reject(new CoreError("keyring", "keyring locked")),
      "keyring",
      "keyring locked",
    ],
  ])("turns %s into the command's error code and text", async (_n, handler, code, text) => {
    mock.handle("jira_get_myself", handler);
    const e = await rejection(invoke("jira_get_myself"));
    expect(e).toBeInstanceOf(CoreError);
    expect([errorCode(e), errorText(e)]).toEqual([code, text]);
  });

  it("refuses to answer a name that is not a command of the contract", () => {
    expect(() => mock.handle("worklogs_push", () => null)).toThrow(
      /worklogs_push: it is not a command of the contract/,
    );
    expect(() => mock.handle("plugin:window|close", () => null)).not.toThrow();
  });

  it("refuses unknown commands and built-ins as the core does", async () => {
    expect(errorText(await rejection(invoke("no_such_command")))).toBe("Command no_such_command not found");
    expect(errorText(await rejection(invoke("plugin:window|close")))).toBe(
      "Command plugin:window|close not allowed by ACL",
    );
    expect(errorText(await rejection(openUrl("file:///tmp/x")))).toBe("Not allowed to open url file:///tmp/x");
    await expect(openUrl("mailto:a@b.c")).resolves.toBeUndefined();
    await expect(getVersion()).resolves.toBe("0.6.1");
  });

  it("delivers emit to this window and emitTo only when addressed to it", async () => {
    const heard: unknown[] = [];
    const unlisten = await listen("theme-changed", (e) => heard.push([e.payload, e.windowLabel]));
    await emit("theme-changed", "dark");
    await emitTo("main", "theme-changed", "light");
    await emitTo("calendar", "theme-changed", "system");
    unlisten();
    expect(heard).toEqual([
      ["dark", null],
      ["system", "calendar"],
    ]);
  });

  it("gives the page its window label, focus changes and core events", async () => {
    expect(currentWindow().label).toBe("calendar");
    const focus: boolean[] = [];
    const synced: unknown[] = [];
    const stopFocus = await currentWindow().onFocusChanged((f) => focus.push(f));
    const stopSync = await listen("calendar-synced", (e) => synced.push(e.payload));
    mock.setFocused(true);
    mock.deliver("calendar-synced");
    stopFocus();
    stopSync();
    expect(focus).toEqual([true]);
    expect(synced).toEqual([null]);
  });

  it("lets a handler override a built-in, e.g. to refuse a window", async () => {
    mock.handle("plugin:window|create", () => {
      throw "a window labelled settings already exists";
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await createWindow("settings", { url: "index.html?view=settings", title: "Settings", width: 1, height: 1 });
    expect(mock.callsOf("plugin:window|create")).toHaveLength(1);
    expect(log).toHaveBeenCalledWith(
      "Failed to create window settings:",
      new CoreError("internal", "a window labelled settings already exists"),
    );
    log.mockRestore();
  });

  it("uninstall restores the page without a bridge", async () => {
    mock.uninstall();
    expect(errorText(await rejection(invoke("settings_get_all")))).toBe(
      "The command bridge is not available in this page",
    );
    expect(window.__ZENTIK_WINDOW__).toBeUndefined();
    mock = installBridgeMock();
    expect(currentWindow().label).toBe("main");
  });
});
