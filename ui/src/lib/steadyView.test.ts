import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { followPointer, steadyView } from "./steadyView";

beforeAll(() => followPointer());
const pointerLeaves = () => document.dispatchEvent(Object.assign(new Event("pointerout"), { relatedTarget: null }));

// The notices' strip and the view under it, with the strip's height and the
// view's hover state set by the test (jsdom lays nothing out).
let resized: (() => void)[] = [];
beforeEach(() => {
  resized = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        resized.push(this.callback);
      }
      disconnect() {}
    },
  );
});
afterEach(() => {
  pointerLeaves();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

function mount(hovered: boolean, initialHeight = 0) {
  const slot = document.createElement("div");
  const stack = document.createElement("div");
  const view = document.createElement("main");
  const row = document.createElement("div");
  slot.append(stack);
  view.append(row);
  document.body.append(slot, view);
  let height = initialHeight;
  Object.defineProperty(stack, "offsetHeight", { get: () => height });
  view.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 40, width: 300, height: 500 });
  const matches = view.matches.bind(view);
  view.matches = (selector: string) => (selector === ":hover" ? hovered : matches(selector));
  const action = steadyView(slot, view);
  const noticeHeight = (h: number) => {
    height = h;
    for (const r of resized) r();
  };
  return { slot, stack, view, row, action, noticeHeight };
}

describe("steadyView", () => {
  it.each([
    { name: "a pointer resting on the view since the page loaded", hovered: true, room: "0px", overhanging: true },
    { name: "a pointer elsewhere since the page loaded", hovered: false, room: "40px", overhanging: false },
  ])("a notice that comes with $name", ({ hovered, room, overhanging }) => {
    const { slot, noticeHeight } = mount(hovered);
    noticeHeight(40);
    expect(slot.style.height).toBe(room);
    expect(slot.classList.contains("overhanging")).toBe(overhanging);
  });

  it.each([
    { name: "inside the view's box", x: 150, y: 300, room: "0px" },
    { name: "above the view", x: 150, y: 20, room: "40px" },
  ])("a pointer resting $name since the shell told the page its place, before the view was made", ({ x, y, room }) => {
    document.body.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: x, clientY: y }));
    const { slot, noticeHeight } = mount(false);
    noticeHeight(40);
    expect(slot.style.height).toBe(room);
  });

  it("once a pointer event has told where the pointer is, that counts, not a stale hover state", () => {
    const { slot, stack, row, noticeHeight } = mount(true);
    stack.dispatchEvent(new Event("pointerover", { bubbles: true }));
    noticeHeight(40);
    expect(slot.style.height).toBe("40px");
    row.dispatchEvent(new Event("pointerover", { bubbles: true }));
    noticeHeight(0);
    expect(slot.style.height).toBe("40px");
  });

  it("a notice that goes under a pointer resting since the page loaded leaves its room until the pointer leaves", () => {
    const { slot, noticeHeight } = mount(true, 40);
    expect(slot.style.height).toBe("40px");
    noticeHeight(0);
    expect(slot.style.height).toBe("40px");
    pointerLeaves();
    expect(slot.style.height).toBe("0px");
  });
});
