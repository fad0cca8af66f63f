import { afterEach, describe, expect, it, vi } from "vitest";
import { dialogKeys, type DialogKeys } from "./dialogKeys";

// A dialog (or form) of plain elements, from HTML, in the page.
function mount(html: string, modal = true): HTMLElement {
  const node = document.createElement("div");
  if (modal) node.setAttribute("aria-modal", "true");
  node.innerHTML = html;
  document.body.appendChild(node);
  return node;
}

const settle = () => new Promise<void>((r) => queueMicrotask(r));

function press(target: Element, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

const FORM = `
  <input id="name" />
  <textarea id="note"></textarea>
  <input id="check" type="checkbox" />
  <button id="cancel" type="button">Cancel</button>
  <a id="link" href="#x">Open</a>`;

afterEach(() => {
  document.body.innerHTML = "";
});

describe("dialogKeys", () => {
  it.each([
    ["Enter in a text field", "#name", "Enter", {}, "submit"],
    ["Enter on a check box", "#check", "Enter", {}, "submit"],
    ["Enter in the note", "#note", "Enter", {}, null],
    ["Ctrl+Enter in the note", "#note", "Enter", { ctrlKey: true }, "submit"],
    ["Shift+Enter in a text field", "#name", "Enter", { shiftKey: true }, null],
    ["Enter on a button (the button's own press)", "#cancel", "Enter", {}, null],
    ["Enter on a link", "#link", "Enter", {}, null],
    ["Enter held down", "#name", "Enter", { repeat: true }, null],
    ["Enter ending an input-method composition", "#name", "Enter", { isComposing: true }, null],
    ["Escape in a text field", "#name", "Escape", {}, "cancel"],
    ["Escape in the note", "#note", "Escape", {}, "cancel"],
  ] as const)("%s → %s", (_, css, key, init, want) => {
    const node = mount(FORM);
    const calls: string[] = [];
    const action = dialogKeys(node, { submit: () => calls.push("submit"), cancel: () => calls.push("cancel") });
    const e = press(node.querySelector(css)!, key, init);
    expect(calls).toEqual(want ? [want] : []);
    expect(e.defaultPrevented).toBe(want !== null);
    action.destroy?.();
  });

  it("Enter does nothing while the form is not valid, and nothing after the dialog is gone", () => {
    const node = mount(FORM);
    const submit = vi.fn();
    let valid = false;
    const action = dialogKeys(node, { submit, canSubmit: () => valid });
    press(node.querySelector("#name")!, "Enter");
    expect(submit).not.toHaveBeenCalled();
    valid = true;
    press(node.querySelector("#name")!, "Enter");
    expect(submit).toHaveBeenCalledTimes(1);
    action.destroy?.();
    press(node.querySelector("#name")!, "Enter");
    expect(submit).toHaveBeenCalledTimes(1);
  });

  it("follows updated options", () => {
    const node = mount(FORM);
    const first = vi.fn();
    const second = vi.fn();
    const action = dialogKeys(node, { submit: first });
    action.update?.({ submit: second });
    press(node.querySelector("#name")!, "Enter");
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
    action.destroy?.();
  });

  it("a key a widget inside has handled is left alone", () => {
    const node = mount(FORM);
    const opts: DialogKeys = { submit: vi.fn(), cancel: vi.fn() };
    const action = dialogKeys(node, opts);
    node.querySelector("#name")!.addEventListener("keydown", (e) => e.preventDefault());
    press(node.querySelector("#name")!, "Enter");
    press(node.querySelector("#name")!, "Escape");
    expect([opts.submit, opts.cancel].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([0, 0]);
    action.destroy?.();
  });

  it("a modal hears keys that land on the page body; a form hears only its own", () => {
    const outside = mount(`<input id="elsewhere" />`, false);
    const modal = mount(FORM);
    const form = mount(FORM, false);
    const modalKeys = { submit: vi.fn(), cancel: vi.fn() };
    const formKeys = { submit: vi.fn(), cancel: vi.fn() };
    const a = dialogKeys(modal, modalKeys);
    const b = dialogKeys(form, formKeys);
    press(document.body, "Escape");
    press(outside.querySelector("#elsewhere")!, "Enter");
    expect([modalKeys.cancel.mock.calls.length, modalKeys.submit.mock.calls.length]).toEqual([1, 0]);
    expect([formKeys.cancel.mock.calls.length, formKeys.submit.mock.calls.length]).toEqual([0, 0]);
    a.destroy?.();
    b.destroy?.();
  });

  it("only the topmost of two modals answers", () => {
    const below = mount(FORM);
    const above = mount(`<input id="top" />`);
    const belowKeys = { cancel: vi.fn() };
    const aboveKeys = { cancel: vi.fn() };
    const a = dialogKeys(below, belowKeys);
    const b = dialogKeys(above, aboveKeys);
    press(document.body, "Escape");
    press(below.querySelector("#name")!, "Escape");
    expect([belowKeys.cancel.mock.calls.length, aboveKeys.cancel.mock.calls.length]).toEqual([0, 1]);
    b.destroy?.();
    above.remove();
    press(document.body, "Escape");
    expect(belowKeys.cancel).toHaveBeenCalledTimes(1);
    a.destroy?.();
  });

  it.each([
    ["the first field", `<button type="button">Pick</button><input id="a" /><input id="b" />`, "a"],
    ["a field marked data-autofocus", `<input id="a" /><input id="b" data-autofocus />`, "b"],
    ["a disabled field is skipped", `<input id="a" disabled /><textarea id="b"></textarea>`, "b"],
    ["the dialog itself without fields", `<button type="button">OK</button>`, "dialog"],
  ])("on open the focus goes to %s", async (_, html, want) => {
    const node = mount(html);
    node.id = "dialog";
    const action = dialogKeys(node, {});
    await settle();
    expect(document.activeElement?.id).toBe(want);
    action.destroy?.();
  });

  it("a child that focused itself keeps the focus", async () => {
    const node = mount(`<input id="a" /><input id="search" />`);
    const action = dialogKeys(node, {});
    (node.querySelector("#search") as HTMLElement).focus();
    await settle();
    expect(document.activeElement?.id).toBe("search");
    action.destroy?.();
  });

  it("on close the focus returns to the control that opened it", async () => {
    const page = mount(`<button id="opener" type="button">Add</button><input id="other" />`, false);
    const opener = page.querySelector<HTMLElement>("#opener")!;
    opener.focus();
    const node = mount(`<input id="a" />`);
    const action = dialogKeys(node, {});
    await settle();
    expect(document.activeElement?.id).toBe("a");
    action.destroy?.();
    node.remove();
    expect(document.activeElement).toBe(opener);

    // Not when the user has moved the focus elsewhere meanwhile, or when asked not to.
    opener.focus();
    const again = mount(`<input id="b" />`);
    const second = dialogKeys(again, {});
    await settle();
    page.querySelector<HTMLElement>("#other")!.focus();
    second.destroy?.();
    expect(document.activeElement?.id).toBe("other");
    opener.focus();
    const third = mount(`<input id="c" />`);
    const keep = dialogKeys(third, { returnFocus: false, autofocus: false });
    await settle();
    expect(document.activeElement).toBe(opener);
    (third.querySelector("#c") as HTMLElement).focus();
    keep.destroy?.();
    expect(document.activeElement?.id).toBe("c");
  });

  it("when the opener went away with the opening, the focus goes to the control named for it", async () => {
    const page = mount(`<button id="add" type="button">+ Add</button>`, false);
    page.querySelector<HTMLElement>("#add")!.focus();
    // The form replaces its button while it is open…
    page.innerHTML = "";
    const form = mount(`<input id="name" />`, false);
    let again: HTMLElement | null = null;
    const action = dialogKeys(form, { returnTo: () => again });
    await settle();
    expect(document.activeElement?.id).toBe("name");
    // …and the button comes back when it closes.
    action.destroy?.();
    form.remove();
    page.innerHTML = `<button id="add-again" type="button">+ Add</button>`;
    again = page.querySelector<HTMLElement>("#add-again");
    await new Promise((r) => setTimeout(r, 0));
    expect(document.activeElement?.id).toBe("add-again");
  });
});
