import { screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";

// The waits of every test file outlast Vitest's and Testing Library's
// one-second default (src/test/waitLimits.ts is a setup file of the suite).
describe("waits in tests", () => {
  afterEach(() => document.body.replaceChildren());

  const later = (ms: number, fn: () => void) => setTimeout(fn, ms);

  it("vi.waitFor and vi.waitUntil without a limit wait past one second", async () => {
    let ready = false;
    later(1500, () => (ready = true));
    await vi.waitFor(() => expect(ready).toBe(true));
    ready = false;
    later(1500, () => (ready = true));
    await expect(vi.waitUntil(() => ready)).resolves.toBe(true);
  });

  it("a find query without a limit waits past one second", async () => {
    later(1500, () => document.body.insertAdjacentHTML("beforeend", "<button>Late</button>"));
    expect((await screen.findByRole("button", { name: "Late" })).textContent).toBe("Late");
  });

  it("a limit given by the test still holds", async () => {
    await expect(vi.waitFor(() => expect(false).toBe(true), { timeout: 100 })).rejects.toThrow();
    await expect(vi.waitUntil(() => false, 100)).rejects.toThrow();
  });
});
