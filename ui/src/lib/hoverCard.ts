// A card shown while the pointer is over a block goes when the pointer leaves
// the block. The block's own pointerleave tells most of it; this covers what
// moves the page under a pointer that stays still, or takes the pointer away
// without a leave on the block: the window resized or scrolled, the pointer
// left the window, the window lost the focus. A card that should still show
// comes back with the pointer's next move over its block.
import type { ActionReturn } from "svelte/action";

export function hoverCard(_node: HTMLElement, close: () => unknown): ActionReturn<() => unknown> {
  let gone = close;
  const drop = () => void gone();
  // A mouseout towards nothing: the pointer left the window.
  const onOut = (e: MouseEvent) => {
    if (e.relatedTarget === null) drop();
  };
  window.addEventListener("resize", drop);
  window.addEventListener("scroll", drop, true);
  window.addEventListener("blur", drop);
  document.addEventListener("mouseout", onOut);
  return {
    update(next) {
      gone = next;
    },
    destroy() {
      window.removeEventListener("resize", drop);
      window.removeEventListener("scroll", drop, true);
      window.removeEventListener("blur", drop);
      document.removeEventListener("mouseout", onOut);
    },
  };
}
