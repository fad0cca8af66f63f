import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import type { CalendarEventView } from "../../lib/commands/calendarEvents";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import EventPopover from "./EventPopover.svelte";

let core: FakeCore;

const MEETING: CalendarEventView = {
  id: 7,
  account_id: 1,
  provider: "google",
  calendar_name: "Work",
  calendar_color: null,
  external_id: "e7",
  series_id: "s7",
  title: "Payments sync",
  text_snippet: "",
  starts_at: "2025-03-10T09:00:00+01:00",
  ends_at: "2025-03-10T09:30:00+01:00",
  all_day: false,
  my_response: "accepted",
  transparency: "busy",
  is_online_meeting: false,
};

beforeEach(() => {
  core = fakeCore();
  core.mock.handle("jira_search_issues", () => []);
});
afterEach(() => {
  cleanup();
  core.mock.uninstall();
});

function open() {
  const onClose = vi.fn();
  render(EventPopover, {
    props: {
      event: MEETING,
      suggestion: null,
      chosen: null,
      onPick: () => {},
      onLog: async () => {},
      onIgnore: async () => {},
      anchor: { left: 10, top: 10, right: 110, bottom: 30 },
      onClose,
    },
  });
  return onClose;
}

describe("a meeting's popover by keyboard", () => {
  it.each([
    ["the task picker", /^Choose a task/, () => document.activeElement?.closest(".picker")],
    ["the ignore menu", /^More ignore options$/, () => document.activeElement?.closest("[role='menu']")],
  ])(
    "Escape in %s closes it and gives the focus back to its button; the next Escape closes the popover",
    async (_, name, inside) => {
      const onClose = open();
      const opener = screen.getByRole("button", { name });
      opener.focus();
      await fireEvent.click(opener);
      if (String(name).includes("ignore")) screen.getByRole("menuitem").focus();
      await vi.waitFor(() => expect(inside()).toBeTruthy());
      await fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(document.querySelector(".picker, [role='menu']")).toBeNull();
      expect(document.activeElement).toBe(opener);
      expect(onClose).not.toHaveBeenCalled();
      await fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(onClose).toHaveBeenCalledOnce();
    },
  );
});
