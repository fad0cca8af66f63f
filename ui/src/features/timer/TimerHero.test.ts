import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flushSync } from "svelte";
import { cleanup, render } from "@testing-library/svelte";
import { fakeCore, type FakeCore } from "../../test/fakeCore";
import TimerHero from "./TimerHero.svelte";
import { TimerStore } from "../stores";

let core: FakeCore;

beforeEach(() => {
  core = fakeCore();
  TimerStore.current = {
    issue_key: "A-1",
    started_at: "2026-01-05T09:00:00Z",
    is_paused: false,
    description: "",
    prior_segments_secs: 0,
  };
  TimerStore.elapsedSeconds = 3599;
});
afterEach(() => {
  cleanup();
  TimerStore.current = null;
  TimerStore.elapsedSeconds = 0;
  core.mock.uninstall();
});

describe("the timer panel", () => {
  it("steps the clock each second with a fresh text node, never an in-place text edit", () => {
    render(TimerHero, { onStatusToast: () => {} });
    const clock = document.querySelector(".timer-hero .clock")!;
    expect(clock.textContent).toBe("00:59:59");
    const observer = new MutationObserver(() => {});
    observer.observe(clock, { childList: true, characterData: true, subtree: true });
    for (const [seconds, shown] of [
      [3600, "01:00:00"],
      [3601, "01:00:01"],
    ] as const) {
      TimerStore.elapsedSeconds = seconds;
      flushSync();
      expect(clock.textContent).toBe(shown);
    }
    const kinds = observer.takeRecords().map((r) => r.type);
    observer.disconnect();
    expect(kinds).toEqual(["childList", "childList"]);
  });
});
