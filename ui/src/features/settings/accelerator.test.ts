// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  acceleratorFromKeyEvent,
  formatAccelerator,
  formatHeldModifiers,
  initialRecorderState,
  recorderKeyDown,
  recorderKeyUp,
  type KeyEventLike,
  type Modifier,
} from "./accelerator";

// "ctrl+shift" style flags and a code.
function ev(code: string, flags = ""): KeyEventLike {
  const has = (f: string) => flags.split("+").includes(f);
  return { code, ctrlKey: has("ctrl"), altKey: has("alt"), shiftKey: has("shift"), metaKey: has("meta") };
}

describe("acceleratorFromKeyEvent", () => {
  it.each([
    ["Ctrl+Shift+K", ev("KeyK", "shift+ctrl"), "Control+Shift+KeyK"],
    ["all four in canonical order", ev("Digit1", "meta+shift+alt+ctrl"), "Control+Alt+Shift+Super+Digit1"],
    ["numpad digit", ev("Numpad5", "alt"), "Alt+Numpad5"],
    ["punctuation", ev("Slash", "ctrl"), "Control+Slash"],
    ["F5 alone", ev("F5"), null],
    ["plain letter", ev("KeyA"), null],
    ["Insert is not in the table", ev("Insert", "ctrl"), null],
    ["numpad operator", ev("NumpadAdd", "ctrl"), null],
    ["a modifier alone", ev("ControlLeft", "ctrl"), null],
    ["shift held on Meta", ev("MetaLeft", "shift+meta"), null],
  ])("%s", (_name, e, want) => {
    expect(acceleratorFromKeyEvent(e)).toBe(want);
  });
});

describe("formatAccelerator", () => {
  it.each([
    ["Control+Shift+KeyK", "Ctrl+Shift+K"],
    ["shift+control+KeyK", "Ctrl+Shift+K"],
    ["SUPER + alt + keyk", "Alt+Win+K"],
    ["cmd+option+Space", "Alt+Win+Space"],
    ["Ctrl+Numpad3", "Ctrl+Num 3"],
    ["control+PageDown", "Ctrl+Page Down"],
    ["control+arrowup", "Ctrl+↑"],
    ["control+Backslash", "Ctrl+\\"],
    ["control+x", "Ctrl+X"],
    ["control+Insert", "Ctrl+Insert"],
    ["control+KeyA+KeyB", "Ctrl+B"],
    ["control++shift", "Ctrl+Shift+"],
    ["", ""],
  ])("%s reads %s", (saved, want) => {
    expect(formatAccelerator(saved)).toBe(want);
  });
});

describe("formatHeldModifiers", () => {
  it.each([
    [[], ""],
    [["shift", "control"], "Ctrl+Shift+"],
    [["super", "alt"], "Alt+Win+"],
  ] as [Modifier[], string][])("%j", (held, want) => {
    expect(formatHeldModifiers(held)).toBe(want);
  });
});

describe("recorder", () => {
  // Each step is down/up, the code and the flags the event carries.
  type Step = ["down" | "up", string, string];
  function run(steps: Step[]) {
    let s = initialRecorderState();
    for (const [kind, code, flags] of steps) {
      s = kind === "down" ? recorderKeyDown(s, ev(code, flags)) : recorderKeyUp(s, ev(code, flags));
    }
    return s;
  }

  it.each([
    [
      "Control then Shift held",
      [
        ["down", "ControlLeft", ""],
        ["down", "ShiftLeft", "ctrl"],
      ],
      { held: ["control", "shift"], armed: true, noKey: false },
    ],
    [
      "Control and Alt let go without a key",
      [
        ["down", "ControlLeft", "ctrl"],
        ["down", "AltLeft", "ctrl+alt"],
        ["up", "AltLeft", "ctrl"],
        ["up", "ControlLeft", ""],
      ],
      { held: [], armed: false, noKey: true },
    ],
    [
      "a key after the modifiers disarms",
      [
        ["down", "ControlLeft", "ctrl"],
        ["down", "F5", "ctrl"],
        ["up", "ControlLeft", ""],
      ],
      { held: [], armed: false, noKey: false },
    ],
    [
      "noKey stays through a plain key, clears on the next modifier",
      [
        ["down", "AltLeft", "alt"],
        ["up", "AltLeft", ""],
        ["down", "F5", ""],
      ],
      { held: [], armed: false, noKey: true },
    ],
    [
      "a modifier press clears noKey",
      [
        ["down", "AltLeft", "alt"],
        ["up", "AltLeft", ""],
        ["down", "ShiftRight", ""],
      ],
      { held: ["shift"], armed: true, noKey: false },
    ],
    ["Meta key counts as super", [["down", "OSLeft", ""]], { held: ["super"], armed: true, noKey: false }],
  ] as [string, Step[], object][])("%s", (_name, steps, want) => {
    expect(run(steps)).toEqual(want);
  });
});
