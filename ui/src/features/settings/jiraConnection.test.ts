import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeCore, rejectionOf, type FakeCore } from "../../test/fakeCore";
import { SettingsStoreImpl } from "./settingsStore.svelte";
import { CoreError } from "../../lib/errors";
import { StatusesStoreImpl } from "../status/statusesStore.svelte";

let core: FakeCore;

afterEach(() => {
  core?.mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const ADA = { accountId: "u-ada", displayName: "Ada", avatarUrls: { "48x48": "https://avatar/ada48", "24x24": "x" } };

function connectionFields(s: SettingsStoreImpl) {
  return {
    jiraBaseUrl: s.jiraBaseUrl,
    jiraSiteUrl: s.jiraSiteUrl,
    jiraEmail: s.jiraEmail,
    jiraAuthType: s.jiraAuthType,
    isConnected: s.isConnected,
    oauthNeedsReauth: s.oauthNeedsReauth,
    userName: s.userName,
    avatarUrl: s.avatarUrl,
    jiraAccountId: s.jiraAccountId,
  };
}

describe("testAndSave", () => {
  it("tests, saves, takes the user and tells every window", async () => {
    core = fakeCore();
    core.mock.handle("jira_test_connection", () => ADA).handle("settings_save_jira_config", () => null);
    const store = new SettingsStoreImpl();
    // The status names of the old site are dropped.
    const statuses = new StatusesStoreImpl({ tasks: { items: [] }, connection: store });
    const invalidate = vi.spyOn(statuses, "invalidate");
    // A previous OAuth connection that needed a new sign-in.
    store.jiraAuthType = "oauth";
    store.oauthNeedsReauth = true;
    store.jiraSiteUrl = "https://old.atlassian.net";

    const name = await store.testAndSave("https://acme.atlassian.net", "ada@acme.test", "tok");

    expect(name).toBe("Ada");
    expect(connectionFields(store)).toEqual({
      jiraBaseUrl: "https://acme.atlassian.net",
      jiraSiteUrl: "",
      jiraEmail: "ada@acme.test",
      jiraAuthType: "api_token",
      isConnected: true,
      oauthNeedsReauth: false,
      userName: "Ada",
      avatarUrl: "https://avatar/ada48",
      jiraAccountId: "u-ada",
    });
    expect(core.mock.calls.map((c) => c.cmd)).toEqual([
      "jira_test_connection",
      "settings_save_jira_config",
      "settings_set",
      "settings_set",
      "settings_set",
      "plugin:event|emit",
    ]);
    expect(core.writes()).toEqual([
      ["jira_avatar_url", "https://avatar/ada48"],
      ["jira_account_id", "u-ada"],
      ["jira_user_name", "Ada"],
    ]);
    expect(core.events()).toEqual([["settings-changed", { refreshTasks: true }]]);
    expect(invalidate).toHaveBeenCalledTimes(1);
    expect(core.mock.callsOf("jira_resolve_site_url")).toEqual([]);
  });

  it("looks the site up when the address is the API gateway's", async () => {
    core = fakeCore();
    core.mock
      .handle("jira_test_connection", () => ({ accountId: "u1" }))
      .handle("settings_save_jira_config", () => null)
      .handle("jira_resolve_site_url", () => "https://acme.atlassian.net");
    const store = new SettingsStoreImpl();
    expect(await store.testAndSave("https://api.atlassian.com/ex/jira/c1", "a@b.c", "t")).toBe("");
    await vi.waitFor(() => expect(store.jiraSiteUrl).toBe("https://acme.atlassian.net"));
    expect([store.avatarUrl, core.table.get("jira_avatar_url"), core.table.get("jira_user_name")]).toEqual([
      null,
      "",
      "",
    ]);
  });

  it.each([
    ["the test", "jira_test_connection", "Jira API error (401): Unauthorized"],
    ["the save", "settings_save_jira_config", "Failed to store the API token in the keyring"],
  ])("a failure of %s changes nothing and is passed on", async (_name, failing, text) => {
    core = fakeCore();
    core.mock.handle("jira_test_connection", () => ADA).handle("settings_save_jira_config", () => null);
    core.mock.handle(failing, () => {
      throw text;
    });
    const store = new SettingsStoreImpl();
    const before = connectionFields(store);
    expect(await rejectionOf(store.testAndSave("https://acme.atlassian.net", "a@b.c", "t"))).toEqual(
      new CoreError("internal", text),
    );
    expect(connectionFields(store)).toEqual(before);
    expect(core.writes()).toEqual([]);
    expect(core.events()).toEqual([]);
  });
});

describe("disconnect", () => {
  it("forgets the connection and tells every window", async () => {
    core = fakeCore();
    core.mock.handle("settings_disconnect_jira", () => null);
    const store = new SettingsStoreImpl();
    Object.assign(store, {
      jiraBaseUrl: "https://acme.atlassian.net",
      jiraSiteUrl: "https://acme.atlassian.net",
      jiraEmail: "a@b.c",
      jiraAuthType: "oauth",
      isConnected: true,
      userName: "Ada",
      avatarUrl: "https://avatar",
      jiraAccountId: "u1",
      oauthStatus: "selecting_site",
    });
    await store.disconnect();
    expect(connectionFields(store)).toEqual({
      jiraBaseUrl: "",
      jiraSiteUrl: "",
      jiraEmail: "",
      jiraAuthType: "api_token",
      isConnected: false,
      oauthNeedsReauth: false,
      userName: "",
      avatarUrl: null,
      jiraAccountId: null,
    });
    expect(store.oauthStatus).toBe("idle");
    expect(core.events()).toEqual([["settings-changed", { refreshTasks: true }]]);
  });

  it("a failure leaves every connection field as it was", async () => {
    core = fakeCore();
    core.mock.handle("settings_disconnect_jira", () => {
      throw "Failed to delete jira_api_token from the keyring";
    });
    const store = new SettingsStoreImpl();
    store.isConnected = true;
    store.userName = "Ada";
    const before = connectionFields(store);
    expect(await rejectionOf(store.disconnect())).toEqual(
      new CoreError("internal", "Failed to delete jira_api_token from the keyring"),
    );
    expect(connectionFields(store)).toEqual(before);
    expect(core.events()).toEqual([]);
  });
});

describe("OAuth sign-in", () => {
  type Answer = { status: string } | { fail: CoreError };
  const SITE_A = { cloud_id: "c-a", name: "Acme", url: "https://acme.atlassian.net" };
  const SITE_B = { cloud_id: "c-b", name: "Beta", url: "https://beta.atlassian.net" };

  // A core whose poll answers come from `answers` in order (the last repeats).
  function oauthCore(answers: Answer[], sites: unknown = [SITE_A], start: unknown = null) {
    core = fakeCore();
    const queue = [...answers];
    core.mock
      .handle("jira_oauth_start", () => {
        if (start instanceof CoreError) throw start;
        return {
          device_code: "dev-1",
          authorize_url: "https://vendor.test/authorize?x=1",
          expires_in: 60,
          interval: 5,
        };
      })
      .handle("jira_oauth_poll", () => {
        const a = queue.length > 1 ? queue.shift()! : queue[0];
        if ("fail" in a) throw a.fail;
        return a;
      })
      .handle("jira_oauth_list_sites", () => {
        if (typeof sites === "string") throw sites;
        return sites;
      })
      .handle("jira_oauth_select_site", () => ADA);
  }

  const pending = { status: "authorization_pending" };

  it.each([
    [
      "approved, one site: connects without asking",
      [pending, pending, { status: "approved" }],
      [SITE_A],
      15,
      "idle",
      null,
      true,
    ],
    ["approved, several sites: asks", [{ status: "approved" }], [SITE_A, SITE_B], 5, "selecting_site", null, false],
    [
      "approved, no site",
      [{ status: "approved" }],
      [],
      5,
      "idle",
      "No Jira sites are available for this Atlassian account.",
      false,
    ],
    [
      "approved, listing fails",
      [{ status: "approved" }],
      "Failed to list Jira sites: 500",
      5,
      "idle",
      "Failed to list Jira sites: 500",
      false,
    ],
    ["denied", [pending, { status: "denied" }], [SITE_A], 10, "idle", "You declined authorization — try again.", false],
    ["expired", [{ status: "expired" }], [SITE_A], 5, "idle", "Authorization expired — try again.", false],
    ["invalid", [{ status: "invalid" }], [SITE_A], 5, "idle", "Authorization expired — try again.", false],
    [
      "the keyring refuses the tokens",
      [{ fail: new CoreError("keyring", "Keyring write failed: locked") }],
      [SITE_A],
      5,
      "idle",
      "Couldn't store sign-in tokens: Keyring write failed: locked",
      false,
    ],
    [
      "a network failure keeps polling",
      [{ fail: new CoreError("internal", "Failed to poll Jira sign-in: timeout") }, pending, { status: "approved" }],
      [SITE_A],
      15,
      "idle",
      null,
      true,
    ],
    // Only the code says the keyring failed; the word in a text decides nothing.
    [
      "a failure naming the keyring without its code keeps polling",
      [
        { fail: new CoreError("internal", "Failed to poll Jira sign-in: keyring.example refused") },
        pending,
        { status: "approved" },
      ],
      [SITE_A],
      15,
      "idle",
      null,
      true,
    ],
  ] as const)("%s", async (_name, answers, sites, seconds, status, error, connected) => {
    vi.useFakeTimers();
    oauthCore([...answers] as Answer[], sites);
    const store = new SettingsStoreImpl();
    await store.startOauthLogin();
    expect(store.oauthStatus).toBe("waiting");
    expect(core.mock.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://vendor.test/authorize?x=1" }]);

    // No poll before the first interval has passed.
    await vi.advanceTimersByTimeAsync(4999);
    expect(core.mock.callsOf("jira_oauth_poll")).toEqual([]);
    await vi.advanceTimersByTimeAsync(seconds * 1000 - 4999);

    expect(core.mock.callsOf("jira_oauth_poll")).toHaveLength(seconds / 5);
    expect([store.oauthStatus, store.oauthError, store.isConnected]).toEqual([status, error, connected]);
    // Nothing more is polled once the sign-in has ended.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(core.mock.callsOf("jira_oauth_poll")).toHaveLength(seconds / 5);
  });

  it("a sign-in through one site records the OAuth connection", async () => {
    vi.useFakeTimers();
    oauthCore([{ status: "approved" }]);
    const store = new SettingsStoreImpl();
    await store.startOauthLogin();
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.mock.callsOf("jira_oauth_select_site")).toEqual([
      { cloudId: "c-a", siteUrl: "https://acme.atlassian.net" },
    ]);
    expect(connectionFields(store)).toEqual({
      jiraBaseUrl: "https://api.atlassian.com/ex/jira/c-a",
      jiraSiteUrl: "https://acme.atlassian.net",
      jiraEmail: "",
      jiraAuthType: "oauth",
      isConnected: true,
      oauthNeedsReauth: false,
      userName: "Ada",
      avatarUrl: "https://avatar/ada48",
      jiraAccountId: "u-ada",
    });
    expect(core.events()).toEqual([["settings-changed", { refreshTasks: true }]]);
  });

  it("keeps polling at the same interval until the lifetime has passed", async () => {
    vi.useFakeTimers();
    oauthCore([pending]);
    const store = new SettingsStoreImpl();
    await store.startOauthLogin();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.mock.callsOf("jira_oauth_poll")).toHaveLength(12);
    expect(store.oauthStatus).toBe("waiting");
    await vi.advanceTimersByTimeAsync(5000);
    expect([store.oauthStatus, store.oauthError, store.oauthPollTimer]).toEqual([
      "idle",
      "Authorization timed out — try again.",
      null,
    ]);
    expect(core.mock.callsOf("jira_oauth_poll")).toHaveLength(12);
  });

  it.each([
    [
      new CoreError("oauth_not_configured", "oauth_not_configured"),
      "OAuth sign-in is temporarily unavailable — use an API token instead.",
    ],
    [
      new CoreError("rate_limited", "Server error: 429 Too Many Requests"),
      "Too many sign-in attempts right now — try again in a few minutes.",
    ],
    [
      new CoreError("internal", "Failed to start Jira sign-in: connection refused"),
      "Failed to start Jira sign-in: connection refused",
    ],
    // Words alone decide nothing: shown as they came.
    [new CoreError("internal", "Server error: 429 oauth_not_configured"), "Server error: 429 oauth_not_configured"],
  ])("a start failing with %s shows %j", async (failure, shown) => {
    oauthCore([pending], [SITE_A], failure);
    const store = new SettingsStoreImpl();
    await store.startOauthLogin();
    expect([store.oauthStatus, store.oauthError]).toEqual(["idle", shown]);
    expect(core.mock.callsOf("plugin:opener|open_url")).toEqual([]);
  });

  it("a cancel while the start is under way opens no browser page", async () => {
    oauthCore([pending]);
    let release: () => void = () => {};
    core.mock.handle(
      "jira_oauth_start",
      () =>
        new Promise((r) => {
          release = () => r({ device_code: "d", authorize_url: "https://vendor.test/a", expires_in: 60, interval: 5 });
        }),
    );
    const store = new SettingsStoreImpl();
    const started = store.startOauthLogin();
    await vi.waitFor(() => expect(core.mock.callsOf("jira_oauth_start")).toHaveLength(1));
    store.cancelOauthLogin();
    release();
    await started;
    expect([store.oauthStatus, store.oauthError]).toEqual(["idle", null]);
    expect(core.mock.callsOf("plugin:opener|open_url")).toEqual([]);
  });

  it("a start while one runs does nothing; a cancel stops the polling", async () => {
    vi.useFakeTimers();
    oauthCore([pending]);
    const store = new SettingsStoreImpl();
    await store.startOauthLogin();
    await store.startOauthLogin();
    expect(core.mock.callsOf("jira_oauth_start")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000);
    store.cancelOauthLogin();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(core.mock.callsOf("jira_oauth_poll")).toHaveLength(1);
    expect(store.oauthStatus).toBe("idle");
  });

  it("a failed choice among several sites keeps the list with the error", async () => {
    core = fakeCore();
    core.mock.handle("jira_oauth_select_site", () => {
      throw "Failed to store the OAuth connection";
    });
    const store = new SettingsStoreImpl();
    store.oauthSites = [SITE_A, SITE_B];
    store.oauthStatus = "selecting_site";
    expect(await store.selectOauthSite(SITE_B)).toBeNull();
    expect([store.oauthStatus, store.oauthError, store.oauthSites.length, store.isConnected]).toEqual([
      "selecting_site",
      "Failed to store the OAuth connection",
      2,
      false,
    ]);
  });
});

describe("user refresh", () => {
  it.each([
    ["an unknown account id", null, [["jira-user-resolved", { accountId: "u-ada" }]]],
    ["a known account id", "u-old", []],
  ])("with %s", async (_name, accountId, events) => {
    core = fakeCore();
    core.mock.handle("jira_get_myself", () => ADA);
    const store = new SettingsStoreImpl();
    store.jiraAccountId = accountId;
    await store.fetchAndSaveAvatar();
    expect([store.avatarUrl, store.jiraAccountId, store.userName]).toEqual(["https://avatar/ada48", "u-ada", "Ada"]);
    expect(core.writes()).toEqual([
      ["jira_avatar_url", "https://avatar/ada48"],
      ["jira_account_id", "u-ada"],
      ["jira_user_name", "Ada"],
    ]);
    expect(core.events()).toEqual(events);
  });

  it("keeps the stored avatar and name when Jira has none, and drops failures", async () => {
    core = fakeCore();
    core.mock.handle("jira_get_myself", () => ({ accountId: "u1", displayName: "" }));
    const store = new SettingsStoreImpl();
    store.avatarUrl = "https://avatar/kept";
    store.userName = "Kept";
    await store.fetchAndSaveAvatar();
    expect([store.avatarUrl, store.userName, core.writes()]).toEqual([
      "https://avatar/kept",
      "Kept",
      [["jira_account_id", "u1"]],
    ]);

    core.mock.handle("jira_get_myself", () => {
      throw "Request failed: offline";
    });
    await expect(store.fetchAndSaveAvatar()).resolves.toBeUndefined();
  });

  it("a failed site lookup is only logged", async () => {
    core = fakeCore();
    core.mock.handle("jira_resolve_site_url", () => {
      throw "serverInfo returned an empty baseUrl";
    });
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = new SettingsStoreImpl();
    await store.resolveSiteUrl();
    expect(store.jiraSiteUrl).toBe("");
    expect(log).toHaveBeenCalledWith(
      "Failed to resolve Jira site URL:",
      new CoreError("internal", "serverInfo returned an empty baseUrl"),
    );
  });
});
