// Keyboard and focus of a dialog or a form, the same everywhere: Enter does
// the primary action when it is allowed, Escape cancels, the first field takes
// the focus when it opens, and the focus goes back to the control that opened
// it when it closes (or to the nearest control left, when it went: see
// focusReturn.ts).
//
// A node marked aria-modal="true" hears keys typed anywhere in the window
// while it is the topmost modal (the focus may have fallen to the page body
// after a click on the dialog's padding); any other node hears only keys typed
// inside it. The listener sits on the document, so a widget inside that
// handles a key itself (a search field picking its first row on Enter, a
// popup closing on Escape) and prevents its default has the first word.
import type { ActionReturn } from "svelte/action";
import { forgetFocusIn, openerOf, returnFocusFrom } from "./focusReturn";

export interface DialogKeys {
  // The primary action (Save, Connect, Copy…).
  submit?: () => unknown;
  // Whether Enter may run `submit` now (a valid form, no save running).
  canSubmit?: () => boolean;
  // Escape: close the dialog, or let the dialog close its own popup first.
  cancel?: () => unknown;
  // Focus the first field when the node appears (default true).
  autofocus?: boolean;
  // Give the focus back to the opener when the node goes (default true).
  returnFocus?: boolean;
  // Where the focus goes back to when the opener itself went away while the
  // node was open (a button that the form replaced and that comes back with
  // it): asked once the page has redrawn after the close.
  returnTo?: () => HTMLElement | null | undefined;
}

const FIELDS = "input:not([type=hidden]):not([disabled]), textarea:not([disabled]), select:not([disabled])";
// Enter on these has a meaning of its own (press, follow, pick).
const OWN_ENTER =
  "button, a[href], summary, [role=button], [role=link], [role=menuitem], [role=menuitemradio], [role=option], [role=tab], input[type=button], input[type=submit], input[type=reset], input[type=file], input[type=color]";

// The element that takes the focus when the dialog opens: one marked
// data-autofocus, else the first field, else the dialog itself.
export function firstField(node: HTMLElement): HTMLElement {
  return node.querySelector<HTMLElement>("[data-autofocus]") ?? node.querySelector<HTMLElement>(FIELDS) ?? node;
}

function isMultiLine(el: Element): boolean {
  return el instanceof HTMLTextAreaElement || (el instanceof HTMLElement && el.isContentEditable);
}

function topmostModal(): Element | null {
  const all = document.querySelectorAll('[aria-modal="true"]');
  return all.length > 0 ? all[all.length - 1] : null;
}

export function dialogKeys(node: HTMLElement, options: DialogKeys = {}): ActionReturn<DialogKeys> {
  let opts = options;
  const opener = openerOf(node);
  const giveBack = returnFocusFrom(node, opener);
  const modal = node.getAttribute("aria-modal") === "true";

  function heard(e: KeyboardEvent): boolean {
    const target = e.target as Node | null;
    if (target && node.contains(target)) return !modal || topmostModal() === node;
    // A modal also hears keys that land on the page itself.
    return modal && (target === document.body || target === document.documentElement) && topmostModal() === node;
  }

  function onKeydown(e: KeyboardEvent) {
    if (e.defaultPrevented || e.isComposing || e.keyCode === 229) return;
    if (e.key === "Escape") {
      if (!opts.cancel || !heard(e)) return;
      e.preventDefault();
      e.stopPropagation();
      opts.cancel();
      return;
    }
    if (e.key !== "Enter" || e.altKey || e.shiftKey || e.repeat) return;
    if (!opts.submit || !heard(e)) return;
    const target = e.target as Element;
    const forced = e.ctrlKey || e.metaKey;
    // A note keeps its new lines; Ctrl+Enter submits from it.
    if (isMultiLine(target) && !forced) return;
    if (target.closest?.(OWN_ENTER) && target !== node && !forced) return;
    e.preventDefault();
    if (opts.canSubmit && !opts.canSubmit()) return;
    opts.submit();
  }

  document.addEventListener("keydown", onKeydown);

  if (opts.autofocus !== false) {
    // Children that focus themselves when they mount (a search field) win.
    queueMicrotask(() => {
      if (!node.isConnected || node.contains(document.activeElement)) return;
      const target = firstField(node);
      if (target === node && !node.hasAttribute("tabindex")) node.tabIndex = -1;
      target.focus();
    });
  }

  return {
    update(next: DialogKeys) {
      opts = next;
    },
    destroy() {
      document.removeEventListener("keydown", onKeydown);
      if (opts.returnFocus === false) return;
      const returnTo = opts.returnTo;
      if (opener?.isConnected || !returnTo) {
        giveBack();
        return;
      }
      // Only when the focus is still in the dialog, or was lost with it.
      const lost = () => {
        const active = document.activeElement;
        return active === null || active === document.body || node.contains(active);
      };
      forgetFocusIn(node);
      setTimeout(() => {
        if (!lost()) return;
        const target = returnTo();
        if (target) target.focus();
        else giveBack();
      }, 0);
    },
  };
}
