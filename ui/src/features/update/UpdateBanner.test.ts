import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installBridgeMock, type BridgeMock } from "../../lib/bridge-mock";
import UpdateBanner from "./UpdateBanner.svelte";
import { UpdateStore } from "../stores";

let mock: BridgeMock;

function reset() {
  Object.assign(UpdateStore, {
    updateAvailable: false,
    latestVersion: "",
    downloading: false,
    downloadProgress: 0,
    downloaded: false,
    dismissed: false,
    skippedVersion: "",
    update: null,
  });
}

beforeEach(() => {
  mock = installBridgeMock();
  reset();
});
afterEach(() => {
  cleanup();
  mock.uninstall();
  reset();
});

describe("UpdateBanner", () => {
  it.each([
    ["nothing", {}, ""],
    ["the offer", { updateAvailable: true, latestVersion: "0.7.0" }, "v0.7.0 available What's new Update Skip ✕"],
    ["the progress", { downloading: true, downloadProgress: 42 }, "Downloading update... 42%"],
    ["the restart", { downloaded: true }, "Update ready Restart"],
    ["nothing for a skipped version", { updateAvailable: true, latestVersion: "0.7.0", skippedVersion: "0.7.0" }, ""],
  ])("shows %s", (_name, state, text) => {
    Object.assign(UpdateStore, state);
    const { container } = render(UpdateBanner);
    expect((container.textContent ?? "").replace(/\s+/g, " ").trim()).toBe(text);
  });

  it("the offer's buttons update, skip, dismiss and open the changelog", async () => {
    Object.assign(UpdateStore, { updateAvailable: true, latestVersion: "0.7.0", update: { version: "0.7.0" } });
    mock.handle("plugin:updater|download_and_install", () => new Promise(() => {}));
    render(UpdateBanner);
    await fireEvent.click(screen.getByRole("button", { name: "What's new" }));
    expect(mock.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://api.zentik.app/changelog" }]);
    expect(screen.getByRole("button", { name: "Dismiss" }).getAttribute("title")).toBe("Dismiss");

    await fireEvent.click(screen.getByRole("button", { name: "Update" }));
    flushSync();
    expect(screen.getByText("Downloading update... 0%")).toBeTruthy();
    expect(mock.callsOf("plugin:updater|download_and_install")).toHaveLength(1);

    UpdateStore.downloading = false;
    flushSync();
    await fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    expect([UpdateStore.skippedVersion, UpdateStore.showBanner]).toEqual(["0.7.0", false]);
    expect(screen.queryByRole("button", { name: "Update" })).toBeNull();
  });
});
