// A press that takes away what was under the pointer (a panel that collapses,
// a row that goes) moves something else there; the second click of a double
// click would land on it. After such a press, the rest of its click sequence
// is swallowed: the presses the engine counts as repeats of it (`detail` 2 and
// more, within the desktop's double-click time and distance) do nothing. The
// next new press (`detail` 1) ends the guard and goes through.
const TYPES = ["mousedown", "mouseup", "click", "dblclick"] as const;

let active: (() => void) | null = null;

export function swallowRepeatClicks(target: Window = window): () => void {
  active?.();
  const onEvent = (e: Event) => {
    const detail = (e as MouseEvent).detail;
    if (detail >= 2 || e.type === "dblclick") {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      return;
    }
    if (e.type === "mousedown") stop();
  };
  const stop = () => {
    for (const type of TYPES) target.removeEventListener(type, onEvent, true);
    if (active === stop) active = null;
  };
  for (const type of TYPES) target.addEventListener(type, onEvent, true);
  active = stop;
  return stop;
}
