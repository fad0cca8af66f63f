import { describe, expect, it } from "vitest";
import { placePopup, pointBox, type Box, type PlaceOptions } from "./placement";

const view = { width: 440, height: 640 };
const box = (left: number, top: number, width: number, height: number): Box => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});
// A status pill 60 × 20 px.
const pill = (left: number, top: number) => box(left, top, 60, 20);
const menu = { width: 180, height: 200 };

describe("placePopup", () => {
  it.each<[string, Box, { width: number; height: number }, PlaceOptions, { left: number; top: number; side: string }]>([
    ["below an anchor with room under it", pill(20, 100), menu, {}, { left: 20, top: 124, side: "below" }],
    ["above an anchor near the bottom edge", pill(20, 560), menu, {}, { left: 20, top: 356, side: "above" }],
    ["above when the room below is one pixel short", pill(20, 409), menu, {}, { left: 20, top: 205, side: "above" }],
    ["below when it just fits", pill(20, 408), menu, {}, { left: 20, top: 432, side: "below" }],
    ["moved left off the right edge", pill(400, 100), menu, {}, { left: 252, top: 124, side: "below" }],
    ["moved right off the left edge", pill(-30, 100), menu, {}, { left: 8, top: 124, side: "below" }],
    ["end-aligned with its anchor", pill(200, 100), menu, { align: "end" }, { left: 80, top: 124, side: "below" }],
    ["centred on its anchor", pill(200, 100), menu, { align: "center" }, { left: 140, top: 124, side: "below" }],
    [
      "above first when asked, below without room",
      pill(20, 100),
      menu,
      { side: "above" },
      { left: 20, top: 124, side: "below" },
    ],
    [
      "right of the pointer",
      pointBox(100, 300),
      { width: 280, height: 100 },
      { side: "right", gap: 12, margin: 12 },
      { left: 112, top: 300, side: "right" },
    ],
    [
      "left of the pointer near the right edge",
      pointBox(300, 300),
      { width: 280, height: 100 },
      { side: "right", gap: 12, margin: 12 },
      { left: 12, top: 300, side: "left" },
    ],
    [
      "beside the pointer, moved up from the bottom",
      pointBox(100, 600),
      { width: 280, height: 100 },
      { side: "right", gap: 12, margin: 12 },
      { left: 112, top: 528, side: "right" },
    ],
    // A fixed-size popup that fits on neither side goes to the other one and is pushed back in.
    [
      "beside a tall anchor with room on neither side",
      box(10, 250, 50, 150),
      { width: 240, height: 270 },
      {},
      { left: 10, top: 8, side: "above" },
    ],
    [
      "kept on the window's top margin when taller than the window",
      pill(20, 100),
      { width: 180, height: 900 },
      {},
      { left: 20, top: 8, side: "above" },
    ],
  ])("%s", (_name, anchor, size, options, want) => {
    const p = placePopup(anchor, size, view, options);
    expect({ left: p.left, top: p.top, side: p.side }).toEqual(want);
  });

  it.each([
    [20, 100],
    [20, 560],
    [400, 620],
    [-50, -50],
    [430, 5],
  ])("keeps a menu opened from a pill at (%i, %i) inside the window", (x, y) => {
    for (const side of ["below", "above", "left", "right"] as const) {
      const p = placePopup(pill(x, y), menu, view, { side });
      expect(p.left).toBeGreaterThanOrEqual(8);
      expect(p.top).toBeGreaterThanOrEqual(8);
      expect(p.left + menu.width).toBeLessThanOrEqual(view.width - 8);
      expect(p.top + menu.height).toBeLessThanOrEqual(view.height - 8);
    }
  });

  describe("a list that scrolls", () => {
    const list = { width: 220, height: 560 };
    it.each<[string, Box, { top: number; side: string; maxHeight: number }]>([
      [
        "takes the roomier side below and is cut to it",
        box(20, 100, 200, 24),
        { top: 128, side: "below", maxHeight: 504 },
      ],
      [
        "takes the roomier side above and is cut to it",
        box(20, 400, 200, 24),
        { top: 8, side: "above", maxHeight: 388 },
      ],
      ["stays whole where it fits", box(20, 600, 200, 24), { top: 36, side: "above", maxHeight: 588 }],
    ])("%s", (_name, anchor, want) => {
      const p = placePopup(anchor, list, view, { shrink: true });
      expect({ top: p.top, side: p.side, maxHeight: p.maxHeight }).toEqual(want);
    });
  });

  describe("a date picker (240 × 270) under its field", () => {
    const field = (left: number, top: number): Box => box(left, top, 120, 20);
    it.each<[string, Box, number, number, { left: number; top: number }]>([
      ["below the field", field(100, 100), 800, 600, { left: 100, top: 124 }],
      ["above a field near the bottom", field(100, 500), 800, 600, { left: 100, top: 226 }],
      ["left of a field near the right edge", field(700, 100), 800, 600, { left: 552, top: 124 }],
      ["off a left edge", field(-20, 100), 800, 600, { left: 8, top: 124 }],
      ["inside a window too low for either side", field(10, 100), 800, 300, { left: 10, top: 8 }],
    ])("%s", (_name, anchor, width, height, want) => {
      const p = placePopup(anchor, { width: 240, height: 270 }, { width, height });
      expect({ left: p.left, top: p.top }).toEqual(want);
    });
  });
});
