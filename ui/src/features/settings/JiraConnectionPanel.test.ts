import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import { CoreError } from "../../lib/errors";
import JiraConnectionPanel from "./JiraConnectionPanel.svelte";
import { SettingsStore } from "../stores";

let core: FakeCore;
const messages: [string, string][] = [];
const onMessage = (text: string, kind: string) => messages.push([text, kind]);
const USER = { accountId: "u-1", displayName: "Ada Lovelace", avatarUrls: {} };

beforeEach(() => {
  core = fakeCore();
  messages.length = 0;
  Object.assign(SettingsStore, {
    isConnected: false,
    jiraBaseUrl: "",
    jiraEmail: "",
    userName: "",
    avatarUrl: null,
    oauthStatus: "idle",
    oauthSites: [],
    oauthError: null,
    oauthNeedsReauth: false,
  });
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
});

async function fillToken(base: string, email: string, token: string) {
  await fireEvent.click(screen.getByRole("button", { name: /API token/ }));
  await fireEvent.input(screen.getByLabelText("Base URL"), { target: { value: base } });
  await fireEvent.input(screen.getByLabelText("Email"), { target: { value: email } });
  await fireEvent.input(screen.getByLabelText("API token"), { target: { value: token } });
  await fireEvent.click(screen.getByRole("button", { name: /Test & save/ }));
}

describe("the API token form", () => {
  it("normalises the address, sends trimmed values and reports the name", async () => {
    core.mock
      .handle("jira_test_connection", () => USER)
      .handle("settings_save_jira_config", () => null)
      .handle("plugin:event|emit", () => null);
    render(JiraConnectionPanel, { onMessage });
    await fillToken("acme.atlassian.net/", "ada@acme.test", " tok ");
    await vi.waitFor(() => expect(messages).toEqual([["Connected as Ada Lovelace", "success"]]));
    expect(core.mock.callsOf("jira_test_connection")).toEqual([
      { baseUrl: "https://acme.atlassian.net", email: "ada@acme.test", apiToken: "tok" },
    ]);
    expect(screen.getByText("Connected to your Jira site")).toBeTruthy();
    expect(screen.getByText("AL")).toBeTruthy();
    expect(screen.getByText("ada@acme.test · acme.atlassian.net")).toBeTruthy();
  });

  // The e-mail field is an e-mail input: the page strips a blank-only entry to nothing.
  it("refuses empty fields, a blank e-mail included, and shows a failed test's text", async () => {
    core.mock.handle("jira_test_connection", () => {
      throw new CoreError("unauthorized", "Jira API error: HTTP 401 Unauthorized");
    });
    render(JiraConnectionPanel, { onMessage });
    await fillToken("x", "a@b", "");
    await fireEvent.input(screen.getByLabelText("Email"), { target: { value: "   " } });
    await fireEvent.input(screen.getByLabelText("API token"), { target: { value: "t" } });
    await fireEvent.click(screen.getByRole("button", { name: /Test & save/ }));
    expect(messages).toEqual([
      ["Fill in all fields", "error"],
      ["Fill in all fields", "error"],
    ]);
    await fireEvent.input(screen.getByLabelText("Email"), { target: { value: "a@b" } });
    await fireEvent.input(screen.getByLabelText("API token"), { target: { value: "t" } });
    await fireEvent.click(screen.getByRole("button", { name: /Test & save/ }));
    // The core's text as it is, then what to do about it.
    await vi.waitFor(() =>
      expect(messages.at(-1)).toEqual([
        "Jira API error: HTTP 401 Unauthorized. Check the e-mail and API token.",
        "error",
      ]),
    );
    expect(SettingsStore.isConnected).toBe(false);
  });
});

describe("the API token form's keyboard", () => {
  it("takes the focus on the address, tests on Enter, and Escape returns to the method buttons", async () => {
    core.mock.handle("jira_test_connection", () => {
      throw "Jira API error: HTTP 401 Unauthorized";
    });
    render(JiraConnectionPanel, { onMessage });
    const method = screen.getByRole("button", { name: /API token/ });
    method.focus();
    await fireEvent.click(method);
    await vi.waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("Base URL")));
    await fireEvent.input(screen.getByLabelText("Base URL"), { target: { value: "acme.atlassian.net" } });
    await fireEvent.input(screen.getByLabelText("Email"), { target: { value: "ada@acme.test" } });
    await fireEvent.input(screen.getByLabelText("API token"), { target: { value: "wrong" } });
    await fireEvent.keyDown(screen.getByLabelText("API token"), { key: "Enter" });
    await vi.waitFor(() => expect(messages).toHaveLength(1));
    expect(core.mock.callsOf("jira_test_connection")).toEqual([
      { baseUrl: "https://acme.atlassian.net", email: "ada@acme.test", apiToken: "wrong" },
    ]);
    await fireEvent.keyDown(screen.getByLabelText("Email"), { key: "Escape" });
    expect(screen.queryByLabelText("Base URL")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /API token/ }));
  });

  it("Enter while a test runs starts no second one", async () => {
    let answer!: (v: unknown) => void;
    core.mock.handle("jira_test_connection", () => new Promise((r) => (answer = r)));
    render(JiraConnectionPanel, { onMessage });
    await fireEvent.click(screen.getByRole("button", { name: /API token/ }));
    await fireEvent.input(screen.getByLabelText("Base URL"), { target: { value: "https://acme.atlassian.net" } });
    await fireEvent.input(screen.getByLabelText("Email"), { target: { value: "ada@acme.test" } });
    await fireEvent.input(screen.getByLabelText("API token"), { target: { value: "tok" } });
    await fireEvent.keyDown(screen.getByLabelText("API token"), { key: "Enter" });
    await fireEvent.keyDown(screen.getByLabelText("API token"), { key: "Enter" });
    expect(core.mock.callsOf("jira_test_connection")).toHaveLength(1);
    answer(null);
  });
});

describe("connection failures say what to do", () => {
  it.each([
    [
      "unauthorized",
      "Jira API error: HTTP 401 Unauthorized",
      "Jira API error: HTTP 401 Unauthorized. Check the e-mail and API token.",
    ],
    [
      "not_found",
      "Jira API error: HTTP 404 Not Found",
      "Jira API error: HTTP 404 Not Found. Check the Base URL: it is the address of your Jira site.",
    ],
    [
      "network",
      "Request failed: Couldn't resolve host name",
      "Request failed: Couldn't resolve host name. Check the Base URL and your network connection.",
    ],
    // Jira's own messages already say what is wrong.
    ["internal", "Jira API error (403): You may not use the API.", "Jira API error (403): You may not use the API."],
    // The code decides, not the words: a 401 in the text of another failure gets no advice.
    ["internal", "Jira API error: HTTP 401 Unauthorized", "Jira API error: HTTP 401 Unauthorized"],
    // A failure to save after the test has the save's code and no connection advice.
    ["keyring", "Failed to save to keyring: locked", "Failed to save to keyring: locked"],
  ] as const)("%s: %s", async (code, error, shown) => {
    core.mock.handle("jira_test_connection", () => {
      throw new CoreError(code, error);
    });
    render(JiraConnectionPanel, { onMessage });
    await fillToken("https://acme.atlassian.net", "ada@acme.test", "tok");
    await vi.waitFor(() => expect(messages).toEqual([[shown, "error"]]));
  });
});

describe("the site picker", () => {
  it("falls back to the first site when the chosen one disappears", async () => {
    core.mock.handle("jira_oauth_select_site", () => USER).handle("plugin:event|emit", () => null);
    SettingsStore.oauthStatus = "selecting_site";
    SettingsStore.oauthSites = [
      { cloud_id: "c1", name: "One", url: "https://one.atlassian.net" },
      { cloud_id: "c2", name: "Two", url: "https://two.atlassian.net" },
    ];
    render(JiraConnectionPanel, { onMessage });
    const select = screen.getByLabelText("Choose a Jira site") as HTMLSelectElement;
    await fireEvent.change(select, { target: { value: "c2" } });
    SettingsStore.oauthSites = [
      { cloud_id: "c1", name: "One", url: "https://one.atlassian.net" },
      { cloud_id: "c3", name: "Three", url: "https://three.atlassian.net" },
    ];
    flushSync();
    expect(select.value).toBe("c1");
    expect(select.options[1].textContent).toBe("Three — three.atlassian.net");
    await fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await vi.waitFor(() => expect(messages).toEqual([["Connected as Ada Lovelace", "success"]]));
    expect(core.mock.callsOf("jira_oauth_select_site")).toEqual([
      { cloudId: "c1", siteUrl: "https://one.atlassian.net" },
    ]);
  });

  it("shows the expired sign-in line and the start failure's message", async () => {
    SettingsStore.oauthNeedsReauth = true;
    SettingsStore.oauthError = "OAuth sign-in is temporarily unavailable — use an API token instead.";
    render(JiraConnectionPanel, { onMessage });
    expect(screen.getByText("Jira authorization expired. Please sign in with Atlassian again.")).toBeTruthy();
    expect(screen.getByText("OAuth sign-in is temporarily unavailable — use an API token instead.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sign in with Atlassian" })).toBeTruthy();
  });
});
