import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridgeMock, type BridgeMock } from "../bridge-mock";
import {
  calendarDisconnect,
  calendarListAccounts,
  calendarOauthPoll,
  calendarSetCalendarSelected,
  calendarSyncNow,
  contractNames,
} from "./index";
import { CoreError } from "../errors";

let mock: BridgeMock;
beforeEach(() => {
  mock = installBridgeMock();
});
afterEach(() => mock.uninstall());

describe("calendar sources contract", () => {
  it("names every calendar source command the core registers", () => {
    // The meeting and rule commands share the prefix; these are the sources' own.
    const names = contractNames().filter((n) => n.startsWith("calendar_"));
    expect(names).toEqual(
      expect.arrayContaining([
        "calendar_apple_connect",
        "calendar_apple_status",
        "calendar_disconnect",
        "calendar_list_accounts",
        "calendar_oauth_poll",
        "calendar_oauth_start",
        "calendar_set_calendar_selected",
        "calendar_sync_now",
      ]),
    );
  });

  it("sends the argument keys the core decodes and hands back its answers and errors", async () => {
    mock.handle("calendar_sync_now", () => ({ synced_accounts: 1, failed: [] }));
    mock.handle("calendar_list_accounts", () => []);
    mock.handle("calendar_set_calendar_selected", () => null);
    mock.handle("calendar_oauth_poll", () => {
      throw new CoreError("invalid_args", "invalid_provider");
    });
    mock.handle("calendar_disconnect", () => {
      throw "Calendar account not found";
    });

    expect(await calendarSyncNow()).toEqual({ synced_accounts: 1, failed: [] });
    expect(await calendarListAccounts()).toEqual([]);
    expect(await calendarSetCalendarSelected({ calendarId: 7, selected: false })).toBeNull();
    await expect(calendarOauthPoll({ deviceCode: "d", provider: "google" })).rejects.toEqual(
      new CoreError("invalid_args", "invalid_provider"),
    );
    await expect(calendarDisconnect({ accountId: 3 })).rejects.toEqual(
      new CoreError("internal", "Calendar account not found"),
    );

    expect(mock.callsOf("calendar_set_calendar_selected")).toEqual([{ calendarId: 7, selected: false }]);
    expect(mock.callsOf("calendar_oauth_poll")).toEqual([{ deviceCode: "d", provider: "google" }]);
    expect(mock.callsOf("calendar_disconnect")).toEqual([{ accountId: 3 }]);
  });
});
