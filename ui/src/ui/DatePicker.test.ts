import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import DatePicker from "./DatePicker.svelte";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function picker(props: {
  value?: string;
  maxDate?: string;
  field?: { left: number; top: number; right: number; bottom: number };
}) {
  const onSelect = vi.fn();
  const onClose = vi.fn();
  const r = render(DatePicker, { ...props, onSelect, onClose });
  const days = () => [...r.container.querySelectorAll<HTMLButtonElement>(".dp-day")];
  return { onSelect, onClose, days, container: r.container };
}

describe("DatePicker", () => {
  it("starts its grid on the Monday of the month's first week and marks other months", () => {
    // September 2025 begins on a Monday.
    const { days } = picker({ value: "2025-09-17" });
    expect(days()).toHaveLength(42);
    expect(days()[0].textContent).toBe("1");
    expect(days()[0].classList.contains("dp-other")).toBe(false);
    expect(days()[30].classList.contains("dp-other")).toBe(true);
    expect(
      days()
        .filter((d) => d.classList.contains("dp-selected"))
        .map((d) => d.textContent),
    ).toEqual(["17"]);
  });

  it("disables the days after maxDate, whose clicks do nothing", async () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 11, 10, 0), toFake: ["Date"] });
    const { days, onSelect } = picker({ value: "", maxDate: "2025-06-11" });
    const june = days().filter((d) => !d.classList.contains("dp-other"));
    const today = june.find((d) => d.classList.contains("dp-today"))!;
    expect(today.textContent).toBe("11");
    expect(june.filter((d) => d.disabled).map((d) => d.textContent)).toEqual(
      Array.from({ length: 19 }, (_, i) => String(i + 12)),
    );
    await fireEvent.click(june[10]);
    await fireEvent.click(june[11]);
    expect(onSelect.mock.calls).toEqual([["2025-06-11"]]);
  });

  it("steps months across the year's end", async () => {
    picker({ value: "2025-12-03" });
    const title = () => document.querySelector(".dp-title")!.textContent;
    const december = title();
    await fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    expect(title()).toMatch(/2026/);
    await fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    await fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    expect(title()).toMatch(/2025/);
    expect(title()).not.toBe(december);
  });

  it("closes on the backdrop and on Escape, and opens under its field", async () => {
    const { onClose, container } = picker({
      value: "2025-01-15",
      field: { left: 40, top: 276, right: 160, bottom: 296 },
    });
    await fireEvent.click(screen.getByRole("button", { name: "Close calendar" }));
    await fireEvent.keyDown(window, { key: "Escape" });
    await fireEvent.keyDown(window, { key: "Enter" });
    expect(onClose).toHaveBeenCalledTimes(2);
    // Its layer is at the end of the body, out of the box that wrote it (a dialog's).
    const dialog = document.querySelector<HTMLElement>(".dp")!;
    expect(container.contains(dialog)).toBe(false);
    expect(dialog.closest(".dp-layer")?.parentElement).toBe(document.body);
    expect([dialog.classList.contains("dp-fixed"), dialog.style.left, dialog.style.top]).toEqual([
      true,
      "40px",
      "300px",
    ]);
    // Closed, it leaves nothing behind.
    cleanup();
    expect(document.querySelector(".dp-layer, .dp")).toBeNull();
  });

  it("takes the focus to its day and moves it by the keys, across months; Enter picks the focused day", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { onSelect } = picker({ value: "2025-12-31", field: { left: 40, top: 276, right: 160, bottom: 296 } });
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.day;
    await vi.waitFor(() => expect(focused()).toBe("2025-12-31"));
    // 31 December 2025 is a Wednesday.
    for (const [key, want] of [
      ["ArrowRight", "2026-01-01"],
      ["ArrowUp", "2025-12-25"],
      ["End", "2025-12-28"],
      ["Home", "2025-12-22"],
      ["PageDown", "2026-01-22"],
      ["ArrowLeft", "2026-01-21"],
      ["PageUp", "2025-12-21"],
      ["ArrowDown", "2025-12-28"],
    ]) {
      await fireEvent.keyDown(document.activeElement!, { key });
      await vi.waitFor(() => expect(focused(), key).toBe(want));
    }
    // Only the focused day is a Tab stop.
    expect(
      [...document.querySelectorAll<HTMLElement>(".dp-day")].filter((d) => d.tabIndex === 0).map((d) => d.dataset.day),
    ).toEqual(["2025-12-28"]);
    await fireEvent.click(document.activeElement!);
    expect(onSelect.mock.calls).toEqual([["2025-12-28"]]);
    cleanup();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});
