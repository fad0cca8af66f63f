import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import DurationStepper from "./DurationStepper.svelte";

afterEach(() => cleanup());

function stepper(seconds: number | null, disabled = false) {
  const onchange = vi.fn();
  render(DurationStepper, { seconds, disabled, onchange });
  return { onchange, field: screen.getByRole("textbox", { name: "Duration" }) as HTMLInputElement };
}

describe("DurationStepper", () => {
  it.each([
    ["− at 10 minutes", 600, "−15m", 60],
    ["+ with no value", null, "+15m", 900],
    ["+ at 11 h 50 m", 42_600, "+15m", 43_200],
    ["− at 1 h 07 m 30 s", 4050, "−15m", 3120],
  ])("%s hands on the new value", async (_name, seconds, title, want) => {
    const { onchange } = stepper(seconds);
    await fireEvent.click(screen.getByTitle(title));
    expect(onchange.mock.calls).toEqual([[want]]);
  });

  it("shows the value, and disables − without one", () => {
    const { field } = stepper(5400);
    expect(field.value).toBe("1h 30m");
    cleanup();
    const none = stepper(null);
    expect([none.field.value, (screen.getByTitle("−15m") as HTMLButtonElement).disabled]).toEqual(["", true]);
    expect((screen.getByTitle("+15m") as HTMLButtonElement).disabled).toBe(false);
  });

  it("disabled: nothing can change it", () => {
    const { field } = stepper(900, true);
    expect([
      field.disabled,
      (screen.getByTitle("−15m") as HTMLButtonElement).disabled,
      (screen.getByTitle("+15m") as HTMLButtonElement).disabled,
    ]).toEqual([true, true, true]);
  });

  it.each([
    ["1.5", "blur", [[5400]]],
    ["90m", "blur", [[5400]]],
    ["1h30m", "blur", [[5400]]],
    ["1h 30m", "Enter", [[5400]]],
    ["90", "blur", [[43_200]]],
    ["0", "blur", []],
    ["-5", "blur", []],
    ["30s", "blur", []],
    ["2h", "Escape", [[7200]]],
    ["45m", "blur", []], // unchanged text
  ])("typing %j then %s hands on %j", async (typed, end, calls) => {
    const { field, onchange } = stepper(2700);
    field.focus();
    await fireEvent.input(field, { target: { value: typed } });
    if (end === "blur") {
      field.blur();
      flushSync();
    } else await fireEvent.keyDown(field, { key: end });
    expect(document.activeElement).not.toBe(field);
    expect(onchange.mock.calls).toEqual(calls);
    // Editing has ended: the field shows the owner's value again.
    expect(field.value).toBe("45m");
  });
});
