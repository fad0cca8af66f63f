import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { followPointer, type PointerPlace, steadyView } from "./steadyView";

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

describe("steadyView with a shell to ask where the pointer is", () => {
  // Each question waits for the test to answer it.
  let questions: ((at: PointerPlace | null | Error) => Promise<void>)[] = [];
  const ask = () =>
    new Promise<PointerPlace | null>((resolve, reject) => {
      questions.push(async (at) => {
        if (at instanceof Error) reject(at);
        else resolve(at);
        await Promise.resolve();
        await Promise.resolve();
      });
    });
  beforeAll(() => followPointer(document, ask));
  afterAll(() => followPointer(document, null));
  beforeEach(() => {
    questions = [];
  });
  afterEach(() => Reflect.deleteProperty(document, "elementFromPoint"));

  const inView = { x: 150, y: 300 };
  it.each([
    { name: "over the view, where a stale event said it was on the notices", stale: "stack", at: inView, room: "40px" },
    { name: "over the view, with no event since the page loaded and no hover", stale: null, at: inView, room: "40px" },
    { name: "out of the page, where a stale event said it was on the view", stale: "row", at: null, room: "0px" },
    { name: "above the view", stale: "row", at: { x: 150, y: 20 }, room: "0px" },
    { name: "on a notice hanging over the view", stale: "row", at: { x: 150, y: 50 }, onNotice: true, room: "0px" },
  ])("a notice that goes with the shell saying the pointer is $name", async ({ stale, at, onNotice, room }) => {
    const m = mount(false, 40);
    if (stale === "stack") m.stack.dispatchEvent(new Event("pointerover", { bubbles: true }));
    if (stale === "row") m.row.dispatchEvent(new Event("pointerover", { bubbles: true }));
    const notice = document.createElement("div");
    m.stack.append(notice);
    document.elementFromPoint = () => (onNotice ? notice : m.row);
    m.noticeHeight(0);
    expect(questions).toHaveLength(1);
    // Until the shell answers, the room stays as it was.
    expect(m.slot.style.height).toBe("40px");
    await questions[0](at);
    expect(m.slot.style.height).toBe(room);
  });

  it("a notice that comes hangs over the view until the shell answers, then pushes it down if the pointer is elsewhere", async () => {
    const m = mount(false);
    m.noticeHeight(40);
    expect(m.slot.style.height).toBe("0px");
    expect(m.slot.classList.contains("overhanging")).toBe(true);
    await questions[0](null);
    expect(m.slot.style.height).toBe("40px");
    expect(m.slot.classList.contains("overhanging")).toBe(false);
  });

  it("only the answer to the latest change counts", async () => {
    const m = mount(false, 40);
    document.elementFromPoint = () => m.row;
    m.noticeHeight(0);
    m.noticeHeight(20);
    await questions[1](inView);
    expect(m.slot.style.height).toBe("40px");
    await questions[0](null);
    expect(m.slot.style.height).toBe("40px");
  });

  it("a question that fails settles by the events seen", async () => {
    const m = mount(false, 40);
    m.row.dispatchEvent(new Event("pointerover", { bubbles: true }));
    m.noticeHeight(0);
    await questions[0](new Error("no shell"));
    expect(m.slot.style.height).toBe("40px");
    pointerLeaves();
    expect(m.slot.style.height).toBe("0px");
  });

  it("an answer after the view is gone changes nothing", async () => {
    const m = mount(false, 40);
    m.noticeHeight(0);
    m.action.destroy?.();
    await questions[0](null);
    expect(m.slot.style.height).toBe("40px");
  });
});
