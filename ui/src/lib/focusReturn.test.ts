import { afterEach, describe, expect, it } from "vitest";
import { focusTrap } from "./focusTrap";
import { originOf, returnFocusFrom } from "./focusReturn";

function page(html: string): HTMLElement {
  const node = document.createElement("div");
  node.innerHTML = html;
  document.body.appendChild(node);
  return node;
}

// The page's observer answers after the change, in a microtask.
const settle = () => new Promise<void>((r) => setTimeout(r, 0));
const activeId = () => (document.activeElement === document.body ? "body" : document.activeElement?.id);

const LIST = `
  <div class="list" id="list">
    <div class="row" data-id="1" tabindex="-1" id="r1"><button id="b1" type="button">Edit</button></div>
    <div class="row" data-id="2" tabindex="-1" id="r2">
      <span class="actions"><button id="push2" type="button">Push</button><button id="edit2" type="button">Edit</button></span>
    </div>
    <div class="row" data-id="3" tabindex="-1" id="r3"><button id="b3" type="button">Edit</button></div>
  </div>
  <div id="bar" data-focus-home>
    <span id="group"><button id="pause" type="button" data-focus-place="toggle">Pause</button><button id="stop" type="button">Stop</button></span>
  </div>`;

afterEach(() => {
  document.body.innerHTML = "";
});

describe("where the focus goes when what held it goes", () => {
  it.each([
    // Another action beside it would do on a second Enter what the first did not.
    [
      "the focused button goes: its row, not the action beside it",
      "#push2",
      () => document.querySelector("#push2")!.remove(),
      "r2",
    ],
    [
      "a button another takes the place of: the new one",
      "#pause",
      () => {
        const resume = document.createElement("button");
        resume.id = "resume";
        resume.dataset.focusPlace = "toggle";
        document.querySelector("#pause")!.replaceWith(resume);
      },
      "resume",
    ],
    [
      "a button that nothing replaces in a toolbar: the toolbar",
      "#pause",
      () => document.querySelector("#pause")!.remove(),
      "bar",
    ],
    ["a whole row of actions goes: the toolbar", "#stop", () => document.querySelector("#group")!.remove(), "bar"],
    ["its whole group goes: the row", "#push2", () => document.querySelector(".actions")!.remove(), "r2"],
    ["its row goes: the next row", "#edit2", () => document.querySelector("#r2")!.remove(), "r3"],
    ["the last row goes: the row before it", "#b3", () => document.querySelector("#r3")!.remove(), "r2"],
    [
      "the list draws its rows anew: the same row",
      "#edit2",
      () => {
        const list = document.querySelector("#list")!;
        list.innerHTML = list.innerHTML.replaceAll(' id="', ' id="new-');
      },
      "new-r2",
    ],
  ])("%s", async (_, focused, change, want) => {
    page(LIST);
    document.querySelector<HTMLElement>(focused)!.focus();
    change();
    await settle();
    expect(activeId()).toBe(want);
  });

  it("a control whose place is drawn only after it went: the place takes the focus when it comes", async () => {
    page(
      `<div id="pane"><form id="form"><button id="save" type="button" data-focus-place="account">Save</button></form></div>`,
    );
    document.querySelector<HTMLElement>("#save")!.focus();
    document.querySelector("#form")!.remove();
    await settle();
    expect(activeId()).toBe("body");
    // The answer comes: the account is drawn where the form was.
    document
      .querySelector("#pane")!
      .insertAdjacentHTML("beforeend", `<div id="account" tabindex="-1" data-focus-place="account"></div>`);
    await settle();
    expect(activeId()).toBe("account");
  });

  it("a row the list moves keeps the focus", async () => {
    page(LIST);
    const row = document.querySelector<HTMLElement>("#r1")!;
    row.focus();
    document.querySelector("#list")!.append(row);
    // An engine that drops the focus of a moved element without a word.
    if (document.activeElement === row) row.ownerDocument.body.focus();
    await settle();
    expect(activeId()).toBe("r1");
  });

  it("focus the user takes away on purpose stays away", async () => {
    page(LIST);
    const b = document.querySelector<HTMLElement>("#push2")!;
    b.focus();
    b.blur();
    await settle();
    b.remove();
    await settle();
    expect(activeId()).toBe("body");
  });

  it("a closing popup gives the focus to its opener, or to the nearest control left when the opener went", async () => {
    page(LIST);
    const opener = document.querySelector<HTMLElement>("#edit2")!;
    opener.focus();
    const popup = page(`<input id="field" />`);
    const back = returnFocusFrom(popup);
    popup.querySelector<HTMLElement>("#field")!.focus();
    popup.remove();
    back();
    expect(activeId()).toBe("edit2");

    opener.focus();
    const again = page(`<input id="field2" />`);
    const back2 = returnFocusFrom(again);
    again.querySelector<HTMLElement>("#field2")!.focus();
    document.querySelector("#r2")!.remove();
    again.remove();
    back2();
    expect(activeId()).toBe("r3");
    expect(originOf(null).restore()).toBe(false);
  });
});

describe("focusTrap", () => {
  // WebKitGTK names Shift+Tab "Unidentified" (GTK's ISO_Left_Tab), its code Tab.
  it.each([
    ["Tab on the last control", "last", { key: "Tab" }, "first"],
    ["Shift+Tab on the first", "first", { key: "Tab", shiftKey: true }, "last"],
    ["WebKitGTK's Shift+Tab on the first", "first", { key: "Unidentified", code: "Tab", shiftKey: true }, "last"],
  ])("%s goes round", (_, from, init, to) => {
    const dialog = page(`<button id="first" type="button">A</button><button id="last" type="button">B</button>`);
    const trap = focusTrap(dialog);
    document.getElementById(from)!.focus();
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    document.activeElement!.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(activeId()).toBe(to);
    trap.destroy?.();
  });
});
