import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridgeMock, type BridgeMock } from "../../lib/bridge-mock";
import { UPDATE_PROGRESS_EVENT } from "./updater";
import { UpdateStoreImpl } from "./updateStore.svelte";
import { CoreError } from "../../lib/errors";

let mock: BridgeMock;
// What the fake feed offers: a version, or null for none, or a failure text.
let offer: { version: string; notes?: string | null } | null | string;

beforeEach(() => {
  offer = null;
  mock = installBridgeMock();
  mock.handle("plugin:updater|check", () => {
    if (typeof offer === "string") throw offer;
    return offer && { version: offer.version, notes: offer.notes ?? null, date: null };
  });
});

afterEach(() => {
  mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("UpdateStore.check", () => {
  it("keeps a found update and offers it", async () => {
    offer = { version: "0.7.0", notes: "## Fixes\n- one" };
    const store = new UpdateStoreImpl();
    await store.check();
    expect([store.updateAvailable, store.latestVersion, store.notes, store.showBanner, store.checking]).toEqual([
      true,
      "0.7.0",
      "## Fixes\n- one",
      true,
      false,
    ]);
    expect(store.update?.version).toBe("0.7.0");
  });

  it("shows up to date for 5 s; a check within them starts the 5 s again", async () => {
    vi.useFakeTimers();
    const store = new UpdateStoreImpl();
    await store.check();
    expect(store.upToDate).toBe(true);
    await vi.advanceTimersByTimeAsync(3000);
    const second = store.check();
    expect(store.upToDate).toBe(false);
    await second;
    expect(store.upToDate).toBe(true);
    await vi.advanceTimersByTimeAsync(4999);
    expect(store.upToDate).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.upToDate).toBe(false);
  });

  it("a failed check keeps the previous offer and the error", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    offer = { version: "0.7.0" };
    const store = new UpdateStoreImpl();
    await store.check();
    offer = "Update feed answered 500";
    await store.check();
    expect([store.error, store.updateAvailable, store.latestVersion, store.upToDate]).toEqual([
      "Update feed answered 500",
      true,
      "0.7.0",
      false,
    ]);
    expect(log).toHaveBeenCalledWith("Update check failed:", new CoreError("internal", "Update feed answered 500"));
  });

  it("doesn't check while a check runs", async () => {
    const store = new UpdateStoreImpl();
    await Promise.all([store.check(), store.check()]);
    expect(mock.callsOf("plugin:updater|check")).toHaveLength(1);
  });

  it("checks at once and then every hour; a failed check doesn't stop the timer", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    offer = "offline";
    const store = new UpdateStoreImpl();
    store.startPeriodicCheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(mock.callsOf("plugin:updater|check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3_599_999);
    expect(mock.callsOf("plugin:updater|check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(mock.callsOf("plugin:updater|check")).toHaveLength(2);
    store.stopPeriodicCheck();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(mock.callsOf("plugin:updater|check")).toHaveLength(2);
  });
});

describe("skip and dismiss", () => {
  it("a skipped version stays hidden until a newer one is offered", async () => {
    offer = { version: "1.2.0" };
    const store = new UpdateStoreImpl();
    await store.check();
    store.skipVersion();
    expect(store.showBanner).toBe(false);
    await store.check();
    expect([store.updateAvailable, store.showBanner]).toEqual([true, false]);
    offer = { version: "1.2.1" };
    await store.check();
    expect(store.showBanner).toBe(true);
  });

  it("a dismissed offer returns at the next check that still finds it", async () => {
    offer = { version: "1.2.0" };
    const store = new UpdateStoreImpl();
    await store.check();
    store.dismissBanner();
    expect(store.showBanner).toBe(false);
    await store.check();
    expect(store.showBanner).toBe(true);
  });
});

describe("downloadAndInstall", () => {
  // Runs a download whose core sends `events` and then answers `result`.
  async function download(events: unknown[], result: "ok" | string) {
    offer = { version: "0.7.0" };
    const store = new UpdateStoreImpl();
    await store.check();
    const seen: number[] = [];
    mock.handle("plugin:updater|download_and_install", async () => {
      expect(store.downloading).toBe(true);
      for (const e of events) {
        mock.deliver(UPDATE_PROGRESS_EVENT, e);
        seen.push(store.downloadProgress);
      }
      if (result !== "ok") throw result;
      return null;
    });
    await store.downloadAndInstall();
    return { store, seen };
  }

  it("shows 25, 50, 75 and 100 percent for four quarters, then the restart", async () => {
    const { store, seen } = await download(
      [
        { event: "Started", contentLength: 1_000_000 },
        { event: "Progress", chunkLength: 250_000 },
        { event: "Progress", chunkLength: 250_000 },
        { event: "Progress", chunkLength: 250_000 },
        { event: "Progress", chunkLength: 250_000 },
        { event: "Finished" },
      ],
      "ok",
    );
    expect(seen).toEqual([0, 25, 50, 75, 100, 100]);
    expect([store.downloaded, store.downloading, store.showBanner]).toEqual([true, false, false]);
  });

  it("stays at 0 % without a total length until it finishes", async () => {
    const { seen } = await download(
      [
        { event: "Started" },
        { event: "Progress", chunkLength: 10 },
        { event: "Progress", chunkLength: 10 },
        { event: "Finished" },
      ],
      "ok",
    );
    expect(seen).toEqual([0, 0, 0, 100]);
  });

  it("a failed download returns to the offer and keeps the error", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { store } = await download([{ event: "Started", contentLength: 100 }], "signature verification failed");
    expect([store.downloaded, store.downloading, store.error, store.showBanner]).toEqual([
      false,
      false,
      "signature verification failed",
      true,
    ]);
    expect(log).toHaveBeenCalledWith(
      "Update download failed:",
      new CoreError("internal", "signature verification failed"),
    );
  });

  it("does nothing without an update, or a second time while one runs", async () => {
    const store = new UpdateStoreImpl();
    await store.downloadAndInstall();
    expect(mock.callsOf("plugin:updater|download_and_install")).toEqual([]);

    offer = { version: "0.7.0" };
    await store.check();
    let finish: () => void = () => {};
    mock.handle("plugin:updater|download_and_install", () => new Promise((r) => (finish = () => r(null))));
    const first = store.downloadAndInstall();
    await store.downloadAndInstall();
    await store.check();
    finish();
    await first;
    expect(mock.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(mock.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(store.downloaded).toBe(true);
  });

  it("a check after an install that wasn't restarted offers the same version again", async () => {
    const { store } = await download([{ event: "Finished" }], "ok");
    await store.check();
    expect([store.downloaded, store.showBanner, store.latestVersion]).toEqual([false, true, "0.7.0"]);
  });

  it("restart asks the process service", async () => {
    const store = new UpdateStoreImpl();
    await store.restart();
    expect(mock.callsOf("plugin:process|restart")).toEqual([{}]);
  });
});
