// Puts a popup element where `placePopup` says, and keeps it there while its
// size or the window changes. The element is lifted into the page's top layer
// where the engine offers one: a transformed, clipped or contained ancestor
// (a scrolled virtual list, a modal's opening animation) then can neither
// shift nor cut it.
import { placePopup, type Box, type PlaceOptions, type Placement } from "./placement";

export interface FloatingOptions extends PlaceOptions {
  // The element or box the popup opens beside; nothing moves while it is null.
  anchor: Element | Box | null;
  // The popup is never taller than this (its list scrolls).
  maxHeight?: number;
  // The popup is as wide as its anchor (its own min-width and max-width still hold).
  matchWidth?: boolean;
  // False when an ancestor is already in the top layer.
  lift?: boolean;
  onPlaced?: (p: Placement) => void;
}

type PopoverElement = HTMLElement & { showPopover?: () => void; hidePopover?: () => void };

// Lifts an element into the top layer (when the engine has one); the returned
// function puts it back.
export function liftToTopLayer(node: HTMLElement): () => void {
  const el = node as PopoverElement;
  if (typeof el.showPopover !== "function") return () => {};
  el.setAttribute("popover", "manual");
  try {
    el.showPopover();
  } catch {
    return () => {};
  }
  return () => {
    try {
      el.hidePopover?.();
    } catch {
      // Already gone with its subtree.
    }
  };
}

// An action for a whole-window layer (a backdrop that holds its popup).
export function topLayer(node: HTMLElement) {
  const drop = liftToTopLayer(node);
  return { destroy: drop };
}

// A whole-window layer that belongs to the page rather than to where it is
// written: what it holds moves into a layer of the same classes at the end of
// the body, which is lifted. Lifted where it was written, inside a dialog (a
// transformed, scrolling box), WebKitGTK drew the layer and its popup offset
// by the dialog's box, mostly outside the window. The written node itself
// stays, empty and hidden, where the page's own bookkeeping expects it.
export function windowLayer(node: HTMLElement) {
  const layer = node.ownerDocument.createElement("div");
  layer.className = node.className;
  layer.append(...node.childNodes);
  node.style.display = "none";
  node.ownerDocument.body.append(layer);
  const drop = liftToTopLayer(layer);
  return {
    destroy() {
      drop();
      layer.remove();
    },
  };
}

const boxOf = (a: Element | Box): Box => (a instanceof Element ? a.getBoundingClientRect() : a);

export function floating(node: HTMLElement, initial: FloatingOptions) {
  let options = initial;
  node.style.position = "fixed";
  node.style.margin = "0";
  node.style.right = "auto";
  node.style.bottom = "auto";
  const drop = options.lift === false ? () => {} : liftToTopLayer(node);

  function place() {
    const anchor = options.anchor;
    if (!anchor || !node.isConnected) return;
    const a = boxOf(anchor);
    if (options.matchWidth) node.style.width = `${Math.round(a.right - a.left)}px`;
    // The natural height, read without undoing an earlier cut (so the size
    // only changes when the content does).
    const frame = node.offsetHeight - node.clientHeight;
    let height = Math.max(node.offsetHeight, node.scrollHeight + frame);
    if (options.maxHeight !== undefined) height = Math.min(height, options.maxHeight);
    const view = { width: window.innerWidth, height: window.innerHeight };
    const p = placePopup(a, { width: node.offsetWidth, height }, view, options);
    node.style.left = `${Math.round(p.left)}px`;
    node.style.top = `${Math.round(p.top)}px`;
    if (options.shrink) {
      const cap = options.maxHeight === undefined ? p.maxHeight : Math.min(p.maxHeight, options.maxHeight);
      node.style.maxHeight = `${Math.floor(cap)}px`;
    }
    node.dataset.side = p.side;
    options.onPlaced?.(p);
  }

  place();
  const resized = typeof ResizeObserver === "function" ? new ResizeObserver(() => place()) : null;
  resized?.observe(node);
  window.addEventListener("resize", place);
  // An anchor inside a scrolled pane moves with it.
  window.addEventListener("scroll", place, true);
  return {
    update(next: FloatingOptions) {
      options = next;
      place();
    },
    destroy() {
      resized?.disconnect();
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      drop();
    },
  };
}
