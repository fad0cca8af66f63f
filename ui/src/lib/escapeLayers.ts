// One Escape closes one layer: the newest open menu, popover, picker or
// panel of the window, and nothing under it (a menu opened over a side panel
// closes, the panel stays).
//
// The listener sits on the window, so what hears Escape before it (a dialog's
// keys on the document, a widget that closes its own popup and prevents the
// key's default) has the first word. A modal dialog above a layer keeps the
// key from it.
import type { ActionReturn } from "svelte/action";

interface Layer {
  node: HTMLElement;
  close: () => unknown;
}

const layers: Layer[] = [];
let listening = false;

// Whether a modal dialog is open above `node` (one that neither holds it nor
// came before it in the page).
function underModal(node: HTMLElement): boolean {
  const modals = document.querySelectorAll('[aria-modal="true"]');
  const modal = modals[modals.length - 1];
  if (!modal || modal.contains(node)) return false;
  return (modal.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING) === 0;
}

function onKeydown(e: KeyboardEvent) {
  if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
  const top = layers[layers.length - 1];
  if (!top || underModal(top.node)) return;
  e.preventDefault();
  top.close();
}

// An action for a layer's element: while it is in the page, Escape closes it
// when it is the newest layer.
export function escapeLayer(node: HTMLElement, close: () => unknown): ActionReturn<() => unknown> {
  if (!listening) {
    window.addEventListener("keydown", onKeydown);
    listening = true;
  }
  const layer: Layer = { node, close };
  layers.push(layer);
  return {
    update(next) {
      layer.close = next;
    },
    destroy() {
      const at = layers.indexOf(layer);
      if (at >= 0) layers.splice(at, 1);
    },
  };
}
