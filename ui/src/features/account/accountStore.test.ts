import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { AccountStoreImpl, EXPIRED, INVALID, TIMED_OUT } from "./accountStore.svelte";

let core: FakeCore;
let polls: { status: string; token?: string | null; email?: string | null }[];

const START = {
  device_code: "dev-1",
  user_code: "ABCD-EFGH",
  verification_url: "https://vendor.example/device?code=ABCD",
  expires_in: 600,
  interval: 5,
};

beforeEach(() => {
  vi.useFakeTimers();
  core = fakeCore();
  polls = [];
  core.mock
    .handle("auth_start_device_flow", () => START)
    .handle(
      "auth_poll_device_token",
      () => polls.shift() ?? { status: "authorization_pending", token: null, email: null },
    )
    .handle("auth_save_token", () => null)
    .handle("auth_logout", () => null)
    .handle("auth_load_token", () => null);
});

afterEach(() => {
  core.mock.uninstall();
  vi.useRealTimers();
});

function store(): AccountStoreImpl {
  const s = new AccountStoreImpl();
  s.now = () => Date.now();
  return s;
}

const state = (s: AccountStoreImpl) => ({
  isAuthenticated: s.isAuthenticated,
  isLoggingIn: s.isLoggingIn,
  email: s.email,
  loginError: s.loginError,
});

describe("init", () => {
  it.each([
    [
      "a stored session",
      () => ({ token: "t", email: "ada@example.com" }),
      { isAuthenticated: true, email: "ada@example.com" },
    ],
    ["none", () => null, { isAuthenticated: false, email: null }],
    [
      "a failure",
      () => {
        throw "keyring locked";
      },
      { isAuthenticated: false, email: null },
    ],
  ])("%s", async (_name, answer, want) => {
    core.mock.handle("auth_load_token", answer);
    const s = store();
    await s.init();
    await s.ready;
    expect({ isAuthenticated: s.isAuthenticated, email: s.email }).toEqual(want);
  });
});

describe("the device flow", () => {
  it("opens the address, first poll after the interval, approval saves and signs in", async () => {
    const s = store();
    polls = [{ status: "authorization_pending" }, { status: "approved", token: "tok", email: "ada@example.com" }];
    await s.startLogin();
    expect(core.mock.callsOf("plugin:opener|open_url")).toEqual([{ url: START.verification_url }]);
    expect(s.userCode).toBe("ABCD-EFGH");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(core.mock.callsOf("auth_poll_device_token")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.mock.callsOf("auth_poll_device_token")).toEqual([{ deviceCode: "dev-1" }]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(core.mock.callsOf("auth_save_token")).toEqual([{ token: "tok", email: "ada@example.com" }]);
    expect(state(s)).toEqual({ isAuthenticated: true, isLoggingIn: false, email: "ada@example.com", loginError: null });
    expect(s.userCode).toBeNull();
  });

  it.each([
    ["expired", { status: "expired" }, EXPIRED],
    ["invalid", { status: "invalid" }, INVALID],
  ])("%s ends the flow with its message", async (_name, answer, message) => {
    const s = store();
    polls = [{ status: "slow_down" }, answer];
    await s.startLogin();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(state(s)).toEqual({ isAuthenticated: false, isLoggingIn: false, email: null, loginError: message });
    expect(core.mock.callsOf("auth_poll_device_token").length).toBe(2);
  });

  it("approved without an e-mail, or a failed poll, goes on; the deadline ends it", async () => {
    const s = store();
    core.mock.handle("auth_poll_device_token", () => {
      if (core.mock.callsOf("auth_poll_device_token").length % 2) throw "Failed to poll device token: offline";
      return { status: "approved", token: "tok", email: null };
    });
    await s.startLogin();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(s.isLoggingIn).toBe(true);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(state(s)).toEqual({ isAuthenticated: false, isLoggingIn: false, email: null, loginError: TIMED_OUT });
    expect(core.mock.callsOf("auth_save_token")).toEqual([]);
  });

  it("a failed save of an approved sign-in is shown and ends polling", async () => {
    core.mock.handle("auth_save_token", () => {
      throw "Secret Service is not available";
    });
    const s = store();
    polls = [{ status: "approved", token: "tok", email: "ada@example.com" }];
    await s.startLogin();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(state(s)).toEqual({
      isAuthenticated: false,
      isLoggingIn: false,
      email: null,
      loginError: "Sign-in was approved but could not be saved: Secret Service is not available",
    });
    expect(core.mock.callsOf("auth_poll_device_token").length).toBe(1);
  });

  it.each([
    [
      "the start fails",
      {
        start: () => {
          throw "Failed to start device flow: HTTP 503";
        },
      },
      "Failed to start device flow: HTTP 503",
    ],
    [
      "the address is not https",
      { start: () => ({ ...START, verification_url: "file:///etc/passwd" }) },
      "Refusing to open a verification address that is not https: file:///etc/passwd",
    ],
    [
      "the browser can't open",
      {
        open: () => {
          throw "No browser";
        },
      },
      "No browser",
    ],
  ] as [string, { start?: () => unknown; open?: () => unknown }, string][])(
    "%s: shown, flow ended",
    async (_name, fail, message) => {
      if (fail.start) core.mock.handle("auth_start_device_flow", fail.start);
      if (fail.open) core.mock.handle("plugin:opener|open_url", fail.open);
      const s = store();
      await s.startLogin();
      await vi.advanceTimersByTimeAsync(30_000);
      expect(state(s)).toEqual({ isAuthenticated: false, isLoggingIn: false, email: null, loginError: message });
      expect(core.mock.callsOf("auth_poll_device_token")).toEqual([]);
    },
  );

  it("a second start while one runs reopens the same address and starts no flow", async () => {
    const s = store();
    await s.startLogin();
    await s.startLogin();
    expect(core.mock.callsOf("auth_start_device_flow").length).toBe(1);
    expect(core.mock.callsOf("plugin:opener|open_url").length).toBe(2);
  });

  it("cancel stops polling; a new sign-in runs one chain of attempts", async () => {
    const s = store();
    await s.startLogin();
    await vi.advanceTimersByTimeAsync(5_000);
    s.cancelLogin();
    expect(state(s)).toEqual({ isAuthenticated: false, isLoggingIn: false, email: null, loginError: null });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.mock.callsOf("auth_poll_device_token").length).toBe(1);
    await s.startLogin();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(core.mock.callsOf("auth_poll_device_token").length).toBe(6);
  });

  it("a failed logout keeps the account signed in and says why; a later one clears it", async () => {
    const refusals = ["Failed to delete zentik_session_token: keyring locked"];
    core.mock.handle("auth_logout", () => {
      const why = refusals.shift();
      if (why) throw why;
      return null;
    });
    const s = store();
    s.isAuthenticated = true;
    s.email = "ada@example.com";
    await s.logout();
    expect([s.isAuthenticated, s.email, s.logoutError]).toEqual([
      true,
      "ada@example.com",
      "Failed to delete zentik_session_token: keyring locked",
    ]);
    await s.logout();
    expect([s.isAuthenticated, s.email, s.logoutError]).toEqual([false, null, null]);
  });
});
