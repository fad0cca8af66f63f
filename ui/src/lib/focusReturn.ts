// Where the focus goes when what held it goes away. A dialog, a menu or a
// picker gives the focus back to what opened it when it closes; when that went
// away meanwhile (the row it was on was deleted), or when the focused control
// itself goes (a button that the page replaced), the focus moves to the nearest
// control that is still there: the control's row, the next row of its list.
// The focus never drops to the page's body, where the keyboard reaches nothing.
//
// A control that another takes the place of (Pause turning into Resume) names
// its place with data-focus-place: whatever stands in that place now takes the
// focus. When nothing does, the focus goes to something that does nothing on
// Enter by itself (a row, a list, the toolbar marked data-focus-home the
// control stood in), never to another action beside it: a second Enter must
// not stop, push or delete what the first one did not.
import type { ActionReturn } from "svelte/action";

// What takes the focus: a control, or an element made focusable for it (a
// row with tabindex="-1").
const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "summary",
  "[tabindex]",
  "[contenteditable='true']",
].join(", ");

// Enter (or Space) on these does something by itself.
const ACTION = [
  "button",
  "a[href]",
  "summary",
  "input[type=button]",
  "input[type=submit]",
  "input[type=reset]",
  "[role=button]",
  "[role=link]",
  "[role=menuitem]",
  "[role=menuitemradio]",
  "[role=menuitemcheckbox]",
  "[role=option]",
  "[role=switch]",
].join(", ");

function shown(el: HTMLElement): boolean {
  if (el.hidden || el.closest("[inert]")) return false;
  const style = getComputedStyle(el);
  return style.display !== "none" && style.visibility !== "hidden";
}

function canFocus(el: Element | null | undefined): el is HTMLElement {
  return el instanceof HTMLElement && el.isConnected && el.matches(FOCUSABLE) && shown(el);
}

// `el` itself, else the first control Tab reaches in it that does nothing on
// Enter by itself (a row's checkbox, a field).
function quietIn(el: Element): HTMLElement | null {
  if (canFocus(el)) return el.matches(ACTION) ? null : el;
  for (const c of el.querySelectorAll<HTMLElement>(FOCUSABLE))
    if (c.tabIndex >= 0 && canFocus(c) && !c.matches(ACTION)) return c;
  return null;
}

// A place marked as the focus's home (a toolbar, a list) takes the focus
// itself when the control in it went.
function home(el: Element): HTMLElement | null {
  if (!(el instanceof HTMLElement) || !el.hasAttribute("data-focus-home") || !shown(el)) return null;
  if (!el.hasAttribute("tabindex")) el.tabIndex = -1;
  return el;
}

// An element with the places around it, taken while it was in the page.
interface Step {
  el: Element;
  next: Element | null;
  prev: Element | null;
  // How to find the element again when the page drew it anew (a list that
  // drew its rows again after a reload): its data-id in its class, or its id.
  again: string | null;
  // The place it stands in (data-focus-place), for what takes its place.
  place: string | null;
}

const quoted = (v: string) => `"${v.replace(/["\\]/g, "\\$&")}"`;

function againOf(el: Element): string | null {
  const id = el instanceof HTMLElement ? el.dataset.id : undefined;
  if (id === undefined) return el.id ? `[id=${quoted(el.id)}]` : null;
  const cls = el.classList[0];
  return `${el.localName}${cls && /^[A-Za-z_-][\w-]*$/.test(cls) ? `.${cls}` : ""}[data-id=${quoted(id)}]`;
}

export interface Origin {
  // Focuses the origin, or the nearest control that is still there; false
  // when nothing could take the focus.
  restore(): boolean;
}

function trailOf(el: Element): Step[] {
  const trail: Step[] = [];
  for (let at: Element | null = el; at && at !== document.body; at = at.parentElement)
    trail.push({
      el: at,
      next: at.nextElementSibling,
      prev: at.previousElementSibling,
      again: againOf(at),
      place: at.getAttribute("data-focus-place"),
    });
  return trail;
}

// What stands in the place of a step that went, looked for from the nearest
// level of the trail still in the page outwards. A place may name others after
// its own (data-focus-place="task-list main-view"): the first one found wins.
//
// Looked for `later` (the place was not drawn yet when the control went), it
// is only looked for in the part of the page the control stood in, and never
// in a modal dialog opened since: a dialog opened later keeps its own focus.
function inPlace(trail: Step[], later = false): HTMLElement | null {
  const lost = trail.findIndex((s) => s.place !== null && !s.el.isConnected);
  if (lost < 0) return null;
  // A level the page drew anew (a row of a list drawn again) is looked for again.
  let levels = [...trail.slice(lost + 1).map(stepNow), document.body].filter((el) => el?.isConnected) as Element[];
  if (later) levels = levels.slice(0, 1).filter((el) => el !== document.body && !el.closest("[aria-modal='true']"));
  for (const place of trail[lost].place!.split(/\s+/).filter(Boolean))
    for (const level of levels)
      for (const el of level.querySelectorAll(`[data-focus-place~=${quoted(place)}]`)) {
        if (later && el.closest("[aria-modal='true']") && !levels[0].closest("[aria-modal='true']")) continue;
        const target = canFocus(el) ? el : quietIn(el);
        if (target) return target;
      }
  return null;
}

// The step's element, or the one the page drew in its place.
function stepNow(step: Step): Element | null {
  if (step.el.isConnected || !step.again) return step.el;
  return document.querySelector(step.again);
}

function restoreTrail(trail: Step[]): boolean {
  const placed = inPlace(trail);
  if (placed) {
    placed.focus();
    return true;
  }
  for (let i = 0; i < trail.length; i++) {
    const step = trail[i];
    const el = step.el.isConnected || !step.again ? step.el : (document.querySelector(step.again) ?? step.el);
    if (!el.isConnected) continue;
    if (canFocus(el)) {
      el.focus();
      return true;
    }
    // The first level still in the page: the neighbours of the part that went.
    if (i > 0 && !trail[i - 1].el.isConnected) {
      for (const was of [trail[i - 1].next, trail[i - 1].prev]) {
        const again = was && !was.isConnected ? againOf(was) : null;
        const near = again ? document.querySelector(again) : was;
        if (!near?.isConnected || near.parentElement !== el) continue;
        const target = quietIn(near);
        if (target) {
          target.focus();
          return true;
        }
      }
    }
    const at = home(el);
    if (at) {
      at.focus();
      return true;
    }
  }
  return false;
}

export function originOf(el: Element | null): Origin {
  if (!el) return { restore: () => false };
  const trail = trailOf(el);
  return { restore: () => restoreTrail(trail) };
}

// ---------------------------------------------------------------- tracking

// The target of the click being handled now: a click on a row that takes no
// focus of its own still opened what opens now.
let clicked: Element | null = null;
// The element that holds the focus, with its places; `left` once a focusout
// told that the focus left it (the engine tells nothing when it drops the
// focus of an element that is removed, or moved as a list reorders).
// `disabled` once it was seen disabled while it held the focus (a button
// whose work runs): the engine may drop its focus only later.
let holder: { el: HTMLElement; trail: Step[]; left: boolean; disabled?: boolean } | null = null;
// The element that held the focus before it.
let previous: HTMLElement | null = null;
// The trail of a control that went while what takes its place was not drawn
// yet (the account that a successful "Test & save" shows once its answer is
// in): the first drawing of that place takes the focus, unless the focus went
// elsewhere meanwhile or the user took to the pointer.
let awaiting: Step[] | null = null;

function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

function install() {
  if (typeof document === "undefined" || typeof MutationObserver === "undefined") return;
  document.addEventListener(
    "click",
    (e) => {
      clicked = e.target instanceof Element ? e.target : null;
      setTimeout(() => (clicked = null), 0);
    },
    true,
  );
  document.addEventListener(
    "focusin",
    (e) => {
      const el = e.target;
      previous = e.relatedTarget instanceof HTMLElement ? e.relatedTarget : null;
      if (el instanceof HTMLElement && el !== document.body) {
        holder = { el, trail: trailOf(el), left: false };
        awaiting = null;
      }
    },
    true,
  );
  // Focus the user moves away on purpose (a click on the page's empty space)
  // is not brought back.
  document.addEventListener(
    "focusout",
    (e) => {
      const el = e.target;
      if (!(el instanceof HTMLElement)) return;
      if (holder?.el === el) holder.left = true;
      queueMicrotask(() => {
        const off = (el as HTMLButtonElement).disabled || holder?.disabled;
        if (holder?.el === el && el.isConnected && !off && focusLost()) holder = null;
      });
    },
    true,
  );
  // The user took to the pointer: what was waiting for the focus lets it be.
  document.addEventListener(
    "pointerdown",
    () => {
      awaiting = null;
      if (holder) holder.disabled = false;
    },
    true,
  );
  const rescue = () => {
    if (awaiting && focusLost()) {
      const target = inPlace(awaiting, true);
      if (target) {
        awaiting = null;
        target.focus();
        return;
      }
    }
    const h = holder;
    if (h && (h.el as HTMLButtonElement).disabled) h.disabled = true;
    if (!h || !focusLost()) return;
    if (h.el.isConnected) {
      // Moved without a word, or enabled again after its work: it takes the
      // focus back where it is now.
      if ((!h.left || h.disabled) && canFocus(h.el)) h.el.focus();
      return;
    }
    holder = null;
    if (!restoreTrail(h.trail) && h.trail.some((step) => step.place !== null)) awaiting = h.trail;
  };
  const watch = () => new MutationObserver(rescue).observe(document.body, { childList: true, subtree: true });
  if (document.body) watch();
  else document.addEventListener("DOMContentLoaded", watch, { once: true });
}
install();

// What opens `node` (a dialog, a menu, a picker mounting now): the clicked
// control (or the focusable element around the click), else the focused one,
// else the one that held the focus before a child of `node` took it.
export function openerOf(node: HTMLElement): Element | null {
  if (clicked && !node.contains(clicked) && clicked.isConnected) {
    const around = clicked.closest(FOCUSABLE);
    return around ?? clicked;
  }
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !node.contains(active)) return active;
  if (active && node.contains(active) && previous && !node.contains(previous) && previous.isConnected) return previous;
  return null;
}

// Leaves the focus that was in `node` to its owner: no rescue when `node` goes.
export function forgetFocusIn(node: HTMLElement): void {
  if (holder && (!holder.el.isConnected || node.contains(holder.el))) holder = null;
}

// Gives the focus back when `node` goes, if the focus was in it or was lost
// with it. Returns the function to call when it goes.
export function returnFocusFrom(node: HTMLElement, opener = openerOf(node)): () => void {
  const origin = originOf(opener);
  return () => {
    const active = document.activeElement;
    if (!focusLost() && !(active && node.contains(active))) return;
    // Whatever held the focus went with `node`: no second rescue. When
    // nothing of the opener is left, the control that held the focus in
    // `node` finds the place of its own (a form's "Test & save" its account).
    if (origin.restore()) forgetFocusIn(node);
  };
}

// An action: the focus comes back to the opener of the element when it goes.
export function focusReturn(node: HTMLElement): ActionReturn {
  const back = returnFocusFrom(node);
  return { destroy: back };
}
