import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { DEFAULT_FILTERS } from "../calendar/calendarStore.svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import CalendarSettingsTab from "./CalendarSettingsTab.svelte";
import { CalendarStore } from "../stores";

let core: FakeCore;
const messages: [string, string][] = [];
const onMessage = (text: string, kind: string) => messages.push([text, kind]);
const ACCOUNT = {
  id: 1,
  provider: "google",
  label: "me@example.com",
  needs_reauth: false,
  last_sync_at: null,
  last_error: null,
  calendars: [],
};

beforeEach(() => {
  core = fakeCore({ calendar_min_minutes: "5" });
  core.mock
    .handle("calendar_list_accounts", () => [ACCOUNT])
    .handle("calendar_match_context", () => ({ rules: [], default_issue_key: null }))
    .handle("calendar_ignored_list", () => []);
  messages.length = 0;
  // The store outlives each test; every one starts from the stored 5 minutes.
  CalendarStore.filters = { ...DEFAULT_FILTERS, minMinutes: 5 };
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
  vi.restoreAllMocks();
});

describe("Hide events shorter than", () => {
  it.each([
    ["-3", "5", null, [["Type a whole number of minutes, from 0 to 240.", "error"]]],
    ["a5", "5", null, [["Type a whole number of minutes, from 0 to 240.", "error"]]],
    ["12", "12", "12", []],
  ])("%j leaves %j in the field", async (typed, shown, stored, said) => {
    render(CalendarSettingsTab, { onMessage });
    await fireEvent.click(await screen.findByRole("button", { name: /^Edit/ }));
    const field = screen.getByLabelText(/^Hide events shorter than, minutes/) as HTMLInputElement;
    await vi.waitFor(() => expect(field.value).toBe("5"));
    await fireEvent.focus(field);
    await fireEvent.input(field, { target: { value: typed } });
    await fireEvent.blur(field);
    await vi.waitFor(() => expect(field.value).toBe(shown));
    await vi.waitFor(() => expect(core.table.get("calendar_min_minutes")).toBe(stored ?? "5"));
    expect(core.writes().filter(([k]) => k === "calendar_min_minutes")).toEqual(
      stored === null ? [] : [["calendar_min_minutes", stored]],
    );
    expect(messages).toEqual(said);
  });
});
