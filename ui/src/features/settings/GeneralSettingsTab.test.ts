import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import type { BridgeMock } from "../../lib/bridge-mock";
import { fakeCore } from "../../test/fakeCore";
import GeneralSettingsTab from "./GeneralSettingsTab.svelte";
import { SettingsStore, UpdateStore, accountStore } from "../stores";

let mock: BridgeMock;
let messages: [string, string][];

function open() {
  return render(GeneralSettingsTab, { onMessage: (text: string, kind: string) => messages.push([text, kind]) });
}

const field = (name: string) => screen.getByRole("button", { name }) as HTMLElement;

beforeEach(() => {
  mock = fakeCore({}, { label: "settings" })
    .mock.handle("global_shortcuts_supported", () => true)
    .handle("set_global_shortcut", () => null)
    .handle("suspend_global_shortcuts", () => null)
    .handle("resume_global_shortcuts", () => null);
  messages = [];
  Object.assign(accountStore, {
    isAuthenticated: false,
    email: null,
    isLoggingIn: false,
    loginError: null,
    logoutError: null,
  });
  Object.assign(SettingsStore, {
    avatarUrl: null,
    launchAtLogin: false,
    launchAtLoginToggling: false,
    hotkeyToggleWindow: null,
    hotkeyToggleTimer: null,
    hotkeyStatus: { toggle_window: true, toggle_timer: true },
  });
  Object.assign(UpdateStore, {
    checking: false,
    updateAvailable: false,
    downloaded: false,
    downloading: false,
    upToDate: false,
    error: "",
    notes: "",
  });
});

afterEach(() => {
  cleanup();
  mock.uninstall();
  vi.useRealTimers();
});

describe("the General section", () => {
  it.each([
    ["not read yet", { launchAtLogin: null }, true],
    ["a toggle under way", { launchAtLogin: true, launchAtLoginToggling: true }, true],
    ["read", { launchAtLogin: true }, false],
  ])("launch at login switch, %s: disabled %s", (_name, state, disabled) => {
    Object.assign(SettingsStore, state);
    open();
    expect((screen.getByRole("switch", { name: "Toggle launch at login" }) as HTMLButtonElement).disabled).toBe(
      disabled,
    );
  });

  it("a failed launch-at-login change is reported through onMessage", async () => {
    mock.handle("autostart_set_enabled", () => {
      throw "Failed to write the autostart entry";
    });
    open();
    await fireEvent.click(screen.getByRole("switch", { name: "Toggle launch at login" }));
    await vi.waitFor(() => expect(messages).toEqual([["Failed to write the autostart entry", "error"]]));
  });

  it("signed in without a Jira avatar: the e-mail's first letter; Sign out signs out", async () => {
    mock.handle("auth_logout", () => null);
    Object.assign(accountStore, { isAuthenticated: true, email: "ada@acme.test" });
    const { container } = open();
    expect(container.querySelector(".account-avatar")!.textContent!.trim()).toBe("A");
    expect(container.querySelector(".account-name")!.textContent).toBe("ada@acme.test");
    await fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy());
    expect(mock.callsOf("auth_logout")).toEqual([{}]);
  });

  it("a refused sign out: the card stays signed in and shows the error", async () => {
    mock.handle("auth_logout", () => {
      throw "Failed to delete zentik_session_token: keyring locked";
    });
    Object.assign(accountStore, { isAuthenticated: true, email: "ada@acme.test" });
    const { container } = open();
    await fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await vi.waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe("Failed to delete zentik_session_token: keyring locked"),
    );
    expect(container.querySelector(".account-name")!.textContent).toBe("ada@acme.test");
    expect(screen.queryByRole("button", { name: "Sign in" })).toBeNull();
  });

  it("signed out with an error: the error above the Sign in button", () => {
    accountStore.loginError = "Authorization expired. Please try again.";
    const { container } = open();
    expect(container.querySelector(".account-error")!.textContent).toBe("Authorization expired. Please try again.");
  });

  it("Check for updates finding nothing shows Up to date for 5 s", async () => {
    vi.useFakeTimers();
    mock.handle("plugin:updater|check", () => null);
    open();
    expect(screen.queryByText("Up to date")).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await vi.waitFor(() => expect(screen.getByText("Up to date")).toBeTruthy());
    await vi.advanceTimersByTimeAsync(5_000);
    expect(screen.queryByText("Up to date")).toBeNull();
  });

  it("an update with notes: install, one heading and two bullets, the changelog link", async () => {
    mock.handle("plugin:updater|check", () => ({ version: "1.2.0", notes: "# Fixes\n- one\n- two", date: null }));
    const { container } = open();
    await fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await vi.waitFor(() => expect(screen.getByText("v1.2.0")).toBeTruthy());
    expect(screen.getByRole("button", { name: "Install" })).toBeTruthy();
    expect([...container.querySelectorAll(".wn-body > div")].map((e) => [e.className, e.textContent])).toEqual([
      ["wn-group", "Fixes"],
      ["wn-bullet", "one"],
      ["wn-bullet", "two"],
    ]);
    await fireEvent.click(screen.getByRole("button", { name: "Full changelog ↗" }));
    expect(mock.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://api.zentik.app/changelog" }]);
  });
});

describe("the shortcut editor", () => {
  it("records Control+Shift+K: suspend, resume, then save; the row reads Ctrl+Shift+K", async () => {
    open();
    await vi.waitFor(() => expect(field("Show or hide the window").textContent!.trim()).toBe("Not set"));
    const f = field("Show or hide the window");
    await fireEvent.click(f);
    expect(f.textContent!.trim()).toBe("Press shortcut…");
    await fireEvent.keyDown(f, { code: "ControlLeft", key: "Control", ctrlKey: true });
    await fireEvent.keyDown(f, { code: "ShiftLeft", key: "Shift", ctrlKey: true, shiftKey: true });
    expect(f.textContent!.trim()).toBe("Ctrl+Shift+");
    await fireEvent.keyDown(f, { code: "KeyK", key: "K", ctrlKey: true, shiftKey: true });
    await vi.waitFor(() => expect(f.textContent!.trim()).toBe("Ctrl+Shift+K"));
    expect(mock.calls.map((c) => c.cmd).filter((c) => /shortcut/.test(c))).toEqual([
      "global_shortcuts_supported",
      "suspend_global_shortcuts",
      "resume_global_shortcuts",
      "global_shortcuts_status",
      "set_global_shortcut",
      "global_shortcuts_status",
    ]);
    expect(mock.callsOf("set_global_shortcut")).toEqual([
      { action: "toggle_window", accelerator: "Control+Shift+KeyK" },
    ]);
  });

  it("F5 alone keeps recording; modifiers let go without a key say so; Escape stops without saving", async () => {
    open();
    await vi.waitFor(() => field("Pause or resume the timer"));
    const f = field("Pause or resume the timer");
    await fireEvent.click(f);
    await fireEvent.keyDown(f, { code: "F5", key: "F5" });
    expect(f.classList.contains("recording")).toBe(true);
    await fireEvent.keyDown(f, { code: "ControlLeft", ctrlKey: true });
    await fireEvent.keyDown(f, { code: "AltLeft", ctrlKey: true, altKey: true });
    await fireEvent.keyUp(f, { code: "AltLeft", ctrlKey: true });
    await fireEvent.keyUp(f, { code: "ControlLeft" });
    expect(screen.getByText("No key came through. The system or another app may be using this shortcut.")).toBeTruthy();
    await fireEvent.keyDown(f, { code: "Escape", key: "Escape" });
    expect(f.classList.contains("recording")).toBe(false);
    expect(mock.callsOf("set_global_shortcut")).toEqual([]);
    expect(mock.callsOf("resume_global_shortcuts").length).toBe(1);
  });

  it("moving the recording to the other row suspends once; the core's refusal shows under the row", async () => {
    mock.handle("set_global_shortcut", () => {
      throw "This shortcut is taken by another app";
    });
    open();
    await vi.waitFor(() => field("Pause or resume the timer"));
    await fireEvent.click(field("Show or hide the window"));
    await fireEvent.click(field("Pause or resume the timer"));
    const f = field("Pause or resume the timer");
    await fireEvent.keyDown(f, { code: "KeyP", key: "p", altKey: true });
    await vi.waitFor(() => expect(screen.getByText("This shortcut is taken by another app")).toBeTruthy());
    expect(mock.callsOf("suspend_global_shortcuts").length).toBe(1);
    expect(mock.callsOf("resume_global_shortcuts").length).toBe(1);
  });

  it("a saved shortcut that isn't active says so; the canonical saved form reads the same", async () => {
    Object.assign(SettingsStore, {
      hotkeyToggleTimer: "shift+control+KeyK",
      hotkeyStatus: { toggle_window: true, toggle_timer: false },
    });
    open();
    await vi.waitFor(() => expect(field("Pause or resume the timer").textContent!.trim()).toBe("Ctrl+Shift+K"));
    expect(screen.getByText("This shortcut isn't active. Another app may be using it.")).toBeTruthy();
  });

  it("on Wayland only the note", async () => {
    mock.handle("global_shortcuts_supported", () => false);
    open();
    await vi.waitFor(() => expect(screen.getByText("Keyboard shortcuts aren't available on Wayland.")).toBeTruthy());
    expect(screen.queryByRole("button", { name: "Show or hide the window" })).toBeNull();
  });
});
