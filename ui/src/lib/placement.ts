// Where a popup goes: menus, drop-down lists, date pickers, popovers and
// tooltips all open beside an anchor (an element's box, or a small box around
// the pointer) on a preferred side, move to the opposite side when the
// preferred one has no room, and always end up inside the window.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type Side = "below" | "above" | "right" | "left";
export type Align = "start" | "center" | "end";

export interface PlaceOptions {
  // The side tried first (default "below").
  side?: Side;
  // Along the other axis: the popup's start, centre or end meets the anchor's (default "start").
  align?: Align;
  // Distance between anchor and popup (default 4).
  gap?: number;
  // The least distance kept from the window's edges (default 8).
  margin?: number;
  // A list that scrolls: it takes the side with more room when neither fits and
  // is cut to that room, instead of being pushed over its anchor.
  shrink?: boolean;
}

export interface Placement {
  left: number;
  top: number;
  side: Side;
  // The tallest the popup may be where it stands (the room on its side for a
  // list that shrinks, else the window less its margins).
  maxHeight: number;
}

const OPPOSITE: Record<Side, Side> = { below: "above", above: "below", right: "left", left: "right" };

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

// A box of no size at a point, e.g. the pointer.
export function pointBox(x: number, y: number): Box {
  return { left: x, right: x, top: y, bottom: y };
}

export function placePopup(
  anchor: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
  options: PlaceOptions = {},
): Placement {
  const { side = "below", align = "start", gap = 4, margin = 8, shrink = false } = options;
  const vertical = side === "below" || side === "above";
  const room = (s: Side) => {
    switch (s) {
      case "below":
        return view.height - margin - (anchor.bottom + gap);
      case "above":
        return anchor.top - gap - margin;
      case "right":
        return view.width - margin - (anchor.right + gap);
      case "left":
        return anchor.left - gap - margin;
    }
  };

  const along = vertical ? size.height : size.width;
  let chosen = side;
  if (along > room(side)) {
    const other = OPPOSITE[side];
    // A fixed-size popup goes to the other side and is pushed back inside the
    // window; a list goes where it can show the most of itself.
    if (!shrink || along <= room(other) || room(other) > room(side)) chosen = other;
  }
  const space = Math.max(0, room(chosen));
  const extent = shrink ? Math.min(along, space) : along;

  let main: number;
  if (chosen === "below") main = anchor.bottom + gap;
  else if (chosen === "above") main = anchor.top - gap - extent;
  else if (chosen === "right") main = anchor.right + gap;
  else main = anchor.left - gap - extent;
  const mainLength = vertical ? view.height : view.width;
  main = clamp(main, margin, Math.max(margin, mainLength - margin - extent));

  const across = vertical ? size.width : size.height;
  const [from, to] = vertical ? [anchor.left, anchor.right] : [anchor.top, anchor.bottom];
  let cross = align === "start" ? from : align === "end" ? to - across : (from + to) / 2 - across / 2;
  const crossLength = vertical ? view.width : view.height;
  cross = clamp(cross, margin, Math.max(margin, crossLength - margin - across));

  const maxHeight = vertical && shrink ? space : Math.max(0, view.height - 2 * margin);
  return vertical
    ? { left: cross, top: main, side: chosen, maxHeight }
    : { left: main, top: cross, side: chosen, maxHeight };
}
