import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import type { CalendarAccountView } from "../../lib/commands/calendarSources";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import CalendarAccountsCard from "./CalendarAccountsCard.svelte";
import { CalendarStore } from "../stores";

function account(selected: boolean[]): CalendarAccountView {
  return {
    id: 1,
    provider: "google",
    label: "mia@example.com",
    needs_reauth: false,
    last_sync_at: "2025-03-10T09:00:00Z",
    last_error: null,
    last_error_scope: null,
    calendars: selected.map((s, i) => ({
      id: i + 1,
      external_id: `c${i}`,
      name: `Cal ${i + 1}`,
      color: "#123456",
      is_primary: i === 0,
      selected: s,
      last_error: null,
      last_error_scope: null,
    })),
  };
}

let fc: FakeCore;
const messages: [string, string][] = [];
beforeEach(() => {
  fc = fakeCore();
  messages.length = 0;
  fc.mock
    .handle("calendar_sync_now", () => ({ synced_accounts: 1, failed: [] }))
    .handle("calendar_list_accounts", () => CalendarStore.accounts);
  CalendarStore.cancelConnect();
  CalendarStore.initSettled = true;
});
afterEach(() => {
  cleanup();
  fc.mock.uninstall();
  CalendarStore.accounts = [];
});

const show = () => render(CalendarAccountsCard, { onMessage: (t: string, k: string) => void messages.push([t, k]) });

describe("the calendar accounts card", () => {
  it("'All calendars' with one of three selected selects the other two, one command each, in order", async () => {
    CalendarStore.accounts = [account([true, false, false])];
    fc.mock.handle("calendar_set_calendar_selected", () => null);
    show();
    expect(screen.getByText("Google Calendar · 1 of 3 calendars")).toBeTruthy();
    await fireEvent.click(screen.getByRole("button", { name: "Show calendars" }));
    const all = screen.getByRole("checkbox", { name: "All calendars" }) as HTMLInputElement;
    expect(all.indeterminate).toBe(true);
    await fireEvent.change(all);
    await vi.waitFor(() => expect(fc.mock.callsOf("calendar_set_calendar_selected")).toHaveLength(2));
    expect(fc.mock.callsOf("calendar_set_calendar_selected")).toEqual([
      { calendarId: 2, selected: true },
      { calendarId: 3, selected: true },
    ]);
  });

  it("a selected calendar that failed shows its own error; the others show none", async () => {
    const acc = account([true, true, false]);
    acc.calendars[1].last_error = "too many pages";
    acc.calendars[2].last_error = "an old failure of a calendar no longer synced";
    CalendarStore.accounts = [acc];
    show();
    await fireEvent.click(screen.getByRole("button", { name: "Show calendars" }));
    const shown = screen.getAllByRole("status").map((e) => e.textContent);
    expect(shown).toEqual(["Cal 2 didn't sync: too many pages. If it holds none of your work meetings, untick it."]);
  });

  it.each([
    {
      name: "one calendar past the page cap: told once, under that calendar; the account did sync",
      accountError: "too many pages",
      scope: "calendars",
      calendarErrors: [null, "too many pages"],
      pill: "Partly synced",
      meta: "Google Calendar · 1 of 2 calendars failed",
      bareLine: null,
      calendarLines: 1,
    },
    {
      name: "two calendars failing",
      accountError: "too many pages; Calendar not found",
      scope: "calendars",
      calendarErrors: ["too many pages", "Calendar not found"],
      pill: "Partly synced",
      meta: "Google Calendar · 2 of 2 calendars failed",
      bareLine: null,
      calendarLines: 2,
    },
    {
      name: "the account's own failure, with a calendar's older one",
      accountError: "Request failed: connection refused",
      scope: "account",
      calendarErrors: [null, "too many pages"],
      pill: "Sync error",
      meta: "Last sync failed: Request failed: connection refused",
      bareLine: "Request failed: connection refused",
      calendarLines: 1,
    },
  ])("$name", async ({ accountError, scope, calendarErrors, pill, meta, bareLine, calendarLines }) => {
    const acc = account([true, true]);
    acc.last_error = accountError;
    acc.last_error_scope = scope as "account" | "calendars";
    calendarErrors.forEach((e, i) => (acc.calendars[i].last_error = e));
    CalendarStore.accounts = [acc];
    fc.mock.handle("calendar_sync_now", () => ({
      synced_accounts: 0,
      failed: [{ account_id: 1, error: accountError }],
    }));
    const { container } = show();
    await CalendarStore.syncNow();
    await vi.waitFor(() => expect(container.querySelector(".pill")?.textContent).toBe(pill));
    const metaLine = screen.getByText(meta);
    // A line cut short by the card's width can still be read whole.
    expect(metaLine.getAttribute("title")).toBe(meta);
    expect(container.querySelector(".sync-error")?.textContent ?? null).toBe(bareLine);
    await fireEvent.click(screen.getByRole("button", { name: "Show calendars" }));
    expect(container.querySelectorAll(".cal-error")).toHaveLength(calendarLines);
  });

  it("a failed calendar the user unticked no longer marks the account", async () => {
    const acc = account([true, false]);
    acc.last_error = "too many pages";
    acc.last_error_scope = "calendars";
    acc.calendars[1].last_error = "too many pages";
    CalendarStore.accounts = [acc];
    const { container } = show();
    expect(container.querySelector(".pill")?.textContent).toBe("Connected");
    expect(screen.getByText("Google Calendar · 1 of 2 calendars")).toBeTruthy();
  });

  it("a failed selection says so and puts the box back", async () => {
    CalendarStore.accounts = [account([true, false])];
    fc.mock.handle("calendar_set_calendar_selected", () => {
      throw "Calendar not found";
    });
    show();
    await fireEvent.click(screen.getByRole("button", { name: "Show calendars" }));
    const box = screen.getByRole("checkbox", { name: "Cal 2" }) as HTMLInputElement;
    box.checked = true;
    await fireEvent.change(box);
    await vi.waitFor(() => expect(messages).toEqual([["Couldn't save: Calendar not found", "error"]]));
    expect(CalendarStore.accounts[0].calendars[1].selected).toBe(false);
  });

  it("while a sign-in waits, adding and the primary actions are disabled; Disconnect stays", async () => {
    CalendarStore.accounts = [{ ...account([true]), last_error: "Request failed" }];
    CalendarStore.connectStatus = "waiting";
    CalendarStore.connectProvider = "google";
    show();
    expect((screen.getByRole("button", { name: "+ Add account" }) as HTMLButtonElement).disabled).toBe(true);
    expect(
      (screen.getAllByRole("button", { name: "Sync now" }).find((b) => b.closest(".provider-row")) as HTMLButtonElement)
        .disabled,
    ).toBe(true);
    expect(screen.getByText("Waiting for sign-in in your browser…")).toBeTruthy();
    await fireEvent.click(screen.getByRole("button", { name: "Account actions" }));
    expect((screen.getByRole("menuitem", { name: "Reconnect" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("menuitem", { name: "Disconnect" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("disconnects after the confirmation and reports it", async () => {
    CalendarStore.accounts = [account([true])];
    fc.mock.handle("calendar_disconnect", () => {
      CalendarStore.accounts = [];
      return null;
    });
    show();
    await fireEvent.click(screen.getByRole("button", { name: "Account actions" }));
    await fireEvent.click(screen.getByRole("menuitem", { name: "Disconnect" }));
    expect(screen.getByRole("group", { name: "Disconnect mia@example.com" })).toBeTruthy();
    await fireEvent.click(screen.getAllByRole("button", { name: "Disconnect" })[0]);
    await vi.waitFor(() => expect(messages).toEqual([["mia@example.com disconnected", "success"]]));
    expect(fc.mock.callsOf("calendar_disconnect")).toEqual([{ accountId: 1 }]);
  });
});
