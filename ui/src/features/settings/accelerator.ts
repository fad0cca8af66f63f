// Accelerator texts of the global shortcuts: what a key press becomes, how a
// saved accelerator reads, and the recorder's state while a combination is
// being pressed. Modifiers are always handled in the order control, alt,
// shift, super.

export type Modifier = "control" | "alt" | "shift" | "super";

export const MODIFIER_ORDER: readonly Modifier[] = ["control", "alt", "shift", "super"];

interface ModifierInfo {
  sent: string;
  label: string;
  aliases: readonly string[];
  codes: readonly string[];
  flag: "ctrlKey" | "altKey" | "shiftKey" | "metaKey";
}

const MODIFIERS: Record<Modifier, ModifierInfo> = {
  control: {
    sent: "Control",
    label: "Ctrl",
    aliases: ["control", "ctrl"],
    codes: ["ControlLeft", "ControlRight"],
    flag: "ctrlKey",
  },
  alt: { sent: "Alt", label: "Alt", aliases: ["alt", "option"], codes: ["AltLeft", "AltRight"], flag: "altKey" },
  shift: { sent: "Shift", label: "Shift", aliases: ["shift"], codes: ["ShiftLeft", "ShiftRight"], flag: "shiftKey" },
  super: {
    sent: "Super",
    label: "Win",
    aliases: ["super", "command", "cmd"],
    codes: ["MetaLeft", "MetaRight", "OSLeft", "OSRight"],
    flag: "metaKey",
  },
};

// The keys that may end an accelerator, by KeyboardEvent code, with their labels.
export const KEY_LABELS: ReadonlyMap<string, string> = (() => {
  const m = new Map<string, string>();
  for (let c = 65; c <= 90; c++) m.set(`Key${String.fromCharCode(c)}`, String.fromCharCode(c));
  for (let d = 0; d <= 9; d++) m.set(`Digit${d}`, String(d));
  for (let f = 1; f <= 12; f++) m.set(`F${f}`, `F${f}`);
  for (let d = 0; d <= 9; d++) m.set(`Numpad${d}`, `Num ${d}`);
  const named: [string, string][] = [
    ["Space", "Space"],
    ["Enter", "Enter"],
    ["Tab", "Tab"],
    ["Backspace", "Backspace"],
    ["Delete", "Delete"],
    ["Home", "Home"],
    ["End", "End"],
    ["PageUp", "Page Up"],
    ["PageDown", "Page Down"],
    ["ArrowUp", "↑"],
    ["ArrowDown", "↓"],
    ["ArrowLeft", "←"],
    ["ArrowRight", "→"],
    ["Minus", "-"],
    ["Equal", "="],
    ["BracketLeft", "["],
    ["BracketRight", "]"],
    ["Backslash", "\\"],
    ["Semicolon", ";"],
    ["Quote", "'"],
    ["Backquote", "`"],
    ["Comma", ","],
    ["Period", "."],
    ["Slash", "/"],
  ];
  for (const [code, label] of named) m.set(code, label);
  return m;
})();

const KEY_BY_LOWER: ReadonlyMap<string, string> = new Map(
  [...KEY_LABELS.keys()].map((code) => [code.toLowerCase(), code]),
);

// The part of a keyboard event these functions read.
export interface KeyEventLike {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

function heldFlags(e: KeyEventLike): Set<Modifier> {
  return new Set(MODIFIER_ORDER.filter((m) => e[MODIFIERS[m].flag]));
}

function inOrder(set: Set<Modifier>): Modifier[] {
  return MODIFIER_ORDER.filter((m) => set.has(m));
}

// The modifier that a key code is, if it is one.
export function modifierOfCode(code: string): Modifier | null {
  return MODIFIER_ORDER.find((m) => MODIFIERS[m].codes.includes(code)) ?? null;
}

function modifierOfName(name: string): Modifier | null {
  const lower = name.toLowerCase();
  return MODIFIER_ORDER.find((m) => MODIFIERS[m].aliases.includes(lower)) ?? null;
}

// A plain key, a modifier alone, or a key outside the table gives none.
export function acceleratorFromKeyEvent(e: KeyEventLike): string | null {
  if (!KEY_LABELS.has(e.code)) return null;
  const held = inOrder(heldFlags(e));
  if (held.length === 0) return null;
  return [...held.map((m) => MODIFIERS[m].sent), e.code].join("+");
}

// Reads the form that is sent (Control+Shift+KeyK) and the form the core
// saves (shift+control+KeyK) alike: both give Ctrl+Shift+K.
export function formatAccelerator(accelerator: string): string {
  const mods = new Set<Modifier>();
  let key = "";
  for (const raw of accelerator.split("+")) {
    const token = raw.trim();
    if (!token) continue;
    const mod = modifierOfName(token);
    if (mod) {
      mods.add(mod);
      continue;
    }
    const code = KEY_BY_LOWER.get(token.toLowerCase());
    if (code) key = KEY_LABELS.get(code)!;
    else key = token.length === 1 ? token.toUpperCase() : token;
  }
  return [...inOrder(mods).map((m) => MODIFIERS[m].label), key].join("+");
}

export function formatHeldModifiers(held: readonly Modifier[]): string {
  return inOrder(new Set(held))
    .map((m) => `${MODIFIERS[m].label}+`)
    .join("");
}

export interface RecorderState {
  held: Modifier[];
  // The last key pressed was a modifier key.
  armed: boolean;
  // Every modifier was let go after a modifier press and no other key came.
  noKey: boolean;
}

export function initialRecorderState(): RecorderState {
  return { held: [], armed: false, noKey: false };
}

export function recorderKeyDown(state: RecorderState, e: KeyEventLike): RecorderState {
  const held = heldFlags(e);
  const own = modifierOfCode(e.code);
  if (own) {
    held.add(own);
    return { held: inOrder(held), armed: true, noKey: false };
  }
  return { held: inOrder(held), armed: false, noKey: state.noKey };
}

export function recorderKeyUp(state: RecorderState, e: KeyEventLike): RecorderState {
  const held = heldFlags(e);
  const own = modifierOfCode(e.code);
  if (own) held.delete(own);
  if (held.size === 0 && state.armed) return { held: [], armed: false, noKey: true };
  return { ...state, held: inOrder(held) };
}
