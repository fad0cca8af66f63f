// The keyboard of a menu (role="menu") that a button opens: the first item
// takes the focus when it opens, the arrows move through the items that can
// be chosen (round from the last to the first), Home and End go to the ends,
// Escape closes the menu only and the focus goes back to its button, Tab
// closes it and goes on from the button to the next control. Enter and Space
// are the items' own (they are buttons).
import type { ActionReturn } from "svelte/action";
import { isTabKey } from "./focusTrap";

export interface MenuKeys {
  // The button that opened the menu.
  opener: () => HTMLElement | null | undefined;
  close: () => unknown;
}

const ITEMS = "[role=menuitem], [role=menuitemradio], [role=menuitemcheckbox]";

function items(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(ITEMS)].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute("aria-disabled") !== "true",
  );
}

// The index `step` items on from `at` among `count`, round at both ends; from
// nowhere (-1) down is the first, up the last.
export function stepIndex(at: number, count: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (at < 0) return step === 1 ? 0 : count - 1;
  return (at + step + count) % count;
}

export function menuKeys(node: HTMLElement, options: MenuKeys): ActionReturn<MenuKeys> {
  let opts = options;
  for (const el of node.querySelectorAll<HTMLElement>(ITEMS)) el.tabIndex = -1;
  queueMicrotask(() => items(node)[0]?.focus());

  function onKeydown(e: KeyboardEvent) {
    if (e.defaultPrevented || e.isComposing || e.altKey || e.ctrlKey || e.metaKey) return;
    const list = items(node);
    const at = list.indexOf(document.activeElement as HTMLElement);
    let to: HTMLElement | undefined;
    if (e.key === "ArrowDown" || e.key === "ArrowUp")
      to = list[stepIndex(at, list.length, e.key === "ArrowDown" ? 1 : -1)];
    else if (e.key === "Home") to = list[0];
    else if (e.key === "End") to = list[list.length - 1];
    else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      opts.opener()?.focus();
      opts.close();
      return;
    } else if (isTabKey(e)) {
      // The focus is on the button when the key's own move happens: it goes
      // on from there.
      opts.opener()?.focus();
      opts.close();
      return;
    } else return;
    e.preventDefault();
    to?.focus();
  }

  node.addEventListener("keydown", onKeydown);
  return {
    update(next) {
      opts = next;
    },
    destroy() {
      node.removeEventListener("keydown", onKeydown);
    },
  };
}
