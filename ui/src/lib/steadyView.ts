// The strip of notices above a view (the update offer, the reminder) changes
// the room it takes only while the pointer is not over that view. A notice
// that shows up by itself while the user is about to click in the view hangs
// over the view's top instead of pushing the view down, and one that goes
// leaves its room behind; the room follows once the pointer is elsewhere
// (on the notice itself, the title bar, or out of the window). So a control
// never moves away from under a pointer that did not move.
//
// A pointer that rests since the page loaded (or since the window was shown)
// sends the view no event: the shell tells the page where it is once the page
// has loaded, long before the view exists. So the page keeps the place of the
// last pointer event it saw (`followPointer`, from its start), and until the
// view hears a pointer event of its own, the pointer counts as over it when
// that place lies in the view's box (or, with no place known, when the engine
// says it hovers the view); this is read whenever the notices change size.
//
// The slot's first child holds the notices; the slot's own height is the room.
import type { ActionReturn } from "svelte/action";

let pointerAt: { x: number; y: number } | null = null;

// Keeps the place of the page's last pointer event; forgets it when the
// pointer leaves the window. Called once, as the page starts.
export function followPointer(doc: Document = document): void {
  const seen = (e: PointerEvent) => {
    pointerAt = { x: e.clientX, y: e.clientY };
  };
  doc.addEventListener("pointermove", seen, true);
  doc.addEventListener("pointerover", seen, true);
  doc.addEventListener(
    "pointerout",
    (e: PointerEvent) => {
      if (e.relatedTarget === null) pointerAt = null;
    },
    true,
  );
}

function restsOn(view: HTMLElement): boolean {
  if (!pointerAt) return view.matches(":hover");
  const r = view.getBoundingClientRect();
  return pointerAt.x >= r.left && pointerAt.x < r.right && pointerAt.y >= r.top && pointerAt.y < r.bottom;
}

export function steadyView(slot: HTMLElement, view: HTMLElement | undefined): ActionReturn<HTMLElement | undefined> {
  const stack = slot.firstElementChild;
  if (!(stack instanceof HTMLElement) || typeof ResizeObserver === "undefined") return {};
  let target = view;
  let pointed = false;
  // Whether a pointer event has told where the pointer is.
  let heard = false;
  let room = -1;

  const overView = () => (heard ? pointed : !!target && restsOn(target));
  const settle = () => {
    const height = stack.offsetHeight;
    if (!(room >= 0 && overView()) && height !== room) {
      room = height;
      slot.style.height = `${height}px`;
    }
    slot.classList.toggle("overhanging", height > room);
  };
  const onOver = (e: PointerEvent) => {
    heard = true;
    pointed = !!target && e.target instanceof Node && target.contains(e.target);
    settle();
  };
  // A pointerout towards nothing: the pointer left the window.
  const onOut = (e: PointerEvent) => {
    if (e.relatedTarget === null) {
      heard = true;
      pointed = false;
      settle();
    }
  };
  const observer = new ResizeObserver(settle);
  observer.observe(stack);
  document.addEventListener("pointerover", onOver, true);
  document.addEventListener("pointerout", onOut, true);
  settle();
  return {
    update(next) {
      target = next;
    },
    destroy() {
      observer.disconnect();
      document.removeEventListener("pointerover", onOver, true);
      document.removeEventListener("pointerout", onOut, true);
    },
  };
}
