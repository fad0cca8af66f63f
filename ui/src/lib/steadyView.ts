// The strip of notices above a view (the update offer, the reminder) changes
// the room it takes only while the pointer is not over that view. A notice
// that shows up by itself while the user is about to click in the view hangs
// over the view's top instead of pushing the view down, and one that goes
// leaves its room behind; the room follows once the pointer is elsewhere
// (on the notice itself, the title bar, or out of the window). So a control
// never moves away from under a pointer that did not move.
//
// A pointer that rests since the page loaded (or since the window was shown)
// sends the page no event, and the events the page did see may be stale by
// the time a notice comes or goes. So whenever the notices change size the
// page asks the shell where the pointer is (`followPointer`'s `ask`) and
// settles the room on its answer; the notice hangs over the view, or its
// room stays, until the answer comes. Without a shell to ask (or when asking
// fails) the page goes by the last pointer event it saw: the view's own, or
// else the place of the page's last one (`followPointer`, from its start),
// or else the engine's hover state.
//
// The slot's first child holds the notices; the slot's own height is the room.
import type { ActionReturn } from "svelte/action";

export type PointerPlace = { x: number; y: number };
// Resolves with where the pointer is over the page, or null when it is not
// over the page.
export type AskPointer = () => Promise<PointerPlace | null>;

let pointerAt: PointerPlace | null = null;
let askPointer: AskPointer | null = null;

// Keeps the place of the page's last pointer event; forgets it when the
// pointer leaves the window. Called once, as the page starts, with the way to
// ask the shell where the pointer is, when there is a shell.
export function followPointer(doc: Document = document, ask: AskPointer | null = null): void {
  askPointer = ask;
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

function inBox(view: HTMLElement, at: PointerPlace): boolean {
  const r = view.getBoundingClientRect();
  return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
}

function restsOn(view: HTMLElement): boolean {
  return pointerAt ? inBox(view, pointerAt) : view.matches(":hover");
}

export function steadyView(slot: HTMLElement, view: HTMLElement | undefined): ActionReturn<HTMLElement | undefined> {
  const stack = slot.firstElementChild;
  if (!(stack instanceof HTMLElement) || typeof ResizeObserver === "undefined") return {};
  let target = view;
  let pointed = false;
  // Whether a pointer event, or the shell, has told where the pointer is.
  let heard = false;
  let room = -1;
  // Counts the questions to the shell: only the latest answer settles.
  let asked = 0;
  let live = true;

  const overView = () => (heard ? pointed : !!target && restsOn(target));
  const settle = () => {
    const height = stack.offsetHeight;
    if (!(room >= 0 && overView()) && height !== room) {
      room = height;
      slot.style.height = `${height}px`;
    }
    slot.classList.toggle("overhanging", height > room);
  };
  // Over the view's box and not on a notice hanging over it.
  const over = (at: PointerPlace) => {
    if (!target || !inBox(target, at)) return false;
    const hit = typeof document.elementFromPoint === "function" ? document.elementFromPoint(at.x, at.y) : null;
    return !(hit && stack.contains(hit));
  };
  const onResize = () => {
    const ask = askPointer;
    if (!ask || room < 0 || stack.offsetHeight === room) return settle();
    const question = ++asked;
    slot.classList.toggle("overhanging", stack.offsetHeight > room);
    ask().then(
      (at) => {
        if (!live || question !== asked) return;
        heard = true;
        pointed = at !== null && over(at);
        settle();
      },
      () => {
        if (live && question === asked) settle();
      },
    );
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
  const observer = new ResizeObserver(onResize);
  observer.observe(stack);
  document.addEventListener("pointerover", onOver, true);
  document.addEventListener("pointerout", onOut, true);
  settle();
  return {
    update(next) {
      target = next;
    },
    destroy() {
      live = false;
      observer.disconnect();
      document.removeEventListener("pointerover", onOver, true);
      document.removeEventListener("pointerout", onOut, true);
    },
  };
}
