import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/svelte";
import { createRawSnippet } from "svelte";
import Tooltip from "./Tooltip.svelte";

afterEach(() => cleanup());

describe("Tooltip", () => {
  it.each(["top", "right"] as const)(
    "shows its %s bubble while the pointer is over it, not on focus",
    async (placement) => {
      const children = createRawSnippet(() => ({ render: () => "<button>target</button>" }));
      const { container } = render(Tooltip, { label: "Pin window", placement, children });
      const wrap = container.querySelector(".tooltip-wrap")!;
      const bubble = () => container.querySelector(".bubble");
      await fireEvent.focus(container.querySelector("button")!);
      expect(bubble()).toBeNull();
      await fireEvent.pointerEnter(wrap);
      expect([bubble()?.textContent, bubble()?.classList.contains(placement)]).toEqual(["Pin window", true]);
      await fireEvent.pointerLeave(wrap);
      expect(bubble()).toBeNull();
    },
  );
});
