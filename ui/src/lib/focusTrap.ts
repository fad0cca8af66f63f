// Tab and Shift+Tab go round a dialog's own controls while it is open: the
// focus never walks out to the page under it (nor out of the web view). A Tab
// pressed while the focus is outside the dialog (on the page's body after the
// focused control went away) brings it to the dialog's first control.
import type { ActionReturn } from "svelte/action";

const TABBABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
  "[contenteditable='true']",
].join(", ");

function shown(el: HTMLElement): boolean {
  if (el.hidden || el.closest("[inert]")) return false;
  const style = getComputedStyle(el);
  return style.display !== "none" && style.visibility !== "hidden";
}

// The controls Tab stops at, in document order.
export function tabStops(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(TABBABLE)].filter((el) => el.tabIndex >= 0 && shown(el));
}

// Tab, with or without Shift. WebKitGTK names Shift+Tab (GTK's ISO_Left_Tab)
// "Unidentified": its code still says Tab.
export function isTabKey(e: KeyboardEvent): boolean {
  return e.key === "Tab" || (e.key === "Unidentified" && e.code === "Tab");
}

export function focusTrap(node: HTMLElement): ActionReturn {
  function onKeydown(e: KeyboardEvent) {
    if (!isTabKey(e) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
    // Only the topmost modal keeps the focus.
    const modals = document.querySelectorAll('[aria-modal="true"]');
    if (modals.length > 0 && modals[modals.length - 1] !== node && node.getAttribute("aria-modal") === "true") return;
    const stops = tabStops(node);
    const active = document.activeElement;
    const inside = active instanceof Node && node.contains(active);
    // A popup the dialog opened into the page's top layer (its date picker)
    // keeps its own keys.
    if (!inside && active instanceof Element && active.closest("[popover]")) return;
    if (stops.length === 0) {
      e.preventDefault();
      if (!node.hasAttribute("tabindex")) node.tabIndex = -1;
      node.focus();
      return;
    }
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (!inside) {
      e.preventDefault();
      (e.shiftKey ? last : first).focus();
    } else if (e.shiftKey && (active === first || active === node)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  }
  document.addEventListener("keydown", onKeydown);
  return {
    destroy() {
      document.removeEventListener("keydown", onKeydown);
    },
  };
}
