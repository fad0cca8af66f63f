import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { settingDefaults } from "../../lib/settings/table";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import TrackingSettingsTab from "./TrackingSettingsTab.svelte";
import { SettingsStore } from "../stores";

let core: FakeCore;
const onMessage = vi.fn();

beforeEach(async () => {
  core = fakeCore({}, { label: "settings" });
  core.mock.handle("get_idle_seconds", () => null).handle("jira_list_statuses", () => []);
  Object.assign(SettingsStore, settingDefaults());
  await SettingsStore.init();
  onMessage.mockReset();
});

afterEach(() => {
  cleanup();
  core.mock.uninstall();
});

describe("the Tracking tab", () => {
  it("hides the idle card when the core can't measure idle time", async () => {
    render(TrackingSettingsTab, { onMessage });
    await vi.waitFor(() => expect(core.mock.callsOf("get_idle_seconds")).toHaveLength(1));
    await vi.waitFor(() => expect(screen.queryByText("Idle detection")).toBeNull());
    expect(screen.getByRole("switch", { name: "Toggle status alerts" }).getAttribute("aria-checked")).toBe("true");
  });

  it("shows it when idle time is measured, and reports a failed save", async () => {
    core.mock.handle("get_idle_seconds", () => 12);
    render(TrackingSettingsTab, { onMessage });
    const toggle = await screen.findByRole("switch", { name: "Toggle idle detection" });
    core.mock.handle("settings_set", () => {
      throw "database is locked";
    });
    await fireEvent.click(toggle);
    await vi.waitFor(() => expect(onMessage).toHaveBeenCalledWith("Couldn't save: database is locked", "error"));
  });

  it.each([
    ["7:05", "07:05"],
    [" 18:30 ", "18:30"],
    ["7:5", "09:00"],
    ["24:00", "09:00"],
  ])("working-hours start %j shows %j", async (typed, shown) => {
    render(TrackingSettingsTab, { onMessage });
    const start = screen.getByLabelText("Workday start (24-hour HH:MM)") as HTMLInputElement;
    start.value = typed;
    await fireEvent.change(start);
    await vi.waitFor(() => expect(start.value).toBe(shown));
    expect(SettingsStore.workingHoursStart).toBe(shown);
  });

  it("warns when the end is not after the start", async () => {
    SettingsStore.workingHoursEnd = "08:00";
    render(TrackingSettingsTab, { onMessage });
    expect(screen.getByText("End must be after start — notifications are paused until fixed.")).toBeTruthy();
  });

  it.each([
    ["7.3", 7.5],
    ["30", 24],
    ["0", 8],
    ["x", 8],
  ])("daily target %j stores %d", async (typed, stored) => {
    render(TrackingSettingsTab, { onMessage });
    const field = screen.getByLabelText("Daily target hours") as HTMLInputElement;
    await fireEvent.focus(field);
    await fireEvent.input(field, { target: { value: typed } });
    await fireEvent.blur(field);
    await vi.waitFor(() => expect(SettingsStore.dailyTargetHours).toBe(stored));
    expect(screen.getByText(`Reference hours shown as "of ${stored}h"`)).toBeTruthy();
  });

  it("adds a status once, ignoring case, and keeps the order list's moves", async () => {
    SettingsStore.autoTransitionOnStartEnabled = true;
    render(TrackingSettingsTab, { onMessage });
    const inputs = screen.getAllByPlaceholderText("Add status…") as HTMLInputElement[];
    await fireEvent.input(inputs[0], { target: { value: " in progress " } });
    await fireEvent.click(screen.getAllByRole("button", { name: "Add" })[0]);
    expect(SettingsStore.autoTransitionOnStartStatuses).toEqual(["In Progress"]);
    await fireEvent.input(inputs[0], { target: { value: " Review " } });
    await fireEvent.click(screen.getAllByRole("button", { name: "Add" })[0]);
    await vi.waitFor(() => expect(SettingsStore.autoTransitionOnStartStatuses).toEqual(["In Progress", "Review"]));
    await fireEvent.click(screen.getAllByRole("button", { name: "Move up" })[1]);
    await vi.waitFor(() => expect(SettingsStore.autoTransitionOnStartStatuses).toEqual(["Review", "In Progress"]));
  });
});
