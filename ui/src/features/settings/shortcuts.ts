// The global shortcuts of the settings store: the core registers and saves
// them; the store runs its shortcut operations one at a time, in call order,
// and shows what the core reports afterwards.
import {
  globalShortcutsStatus,
  resumeGlobalShortcuts,
  setGlobalShortcut,
  suspendGlobalShortcuts,
  type HotkeyStatus,
} from "../../lib/commands";
import type { SettingValues } from "../../lib/settings/table";

// The settings store's shortcut fields.
interface Store extends Pick<SettingValues, "hotkeyToggleWindow" | "hotkeyToggleTimer"> {
  hotkeyQueue: Promise<unknown>;
  hotkeyStatus: HotkeyStatus;
}

// A failed operation does not stop the ones after it.
export function queue<T>(store: Store, operation: () => Promise<T>): Promise<T> {
  const run = store.hotkeyQueue.then(operation, operation);
  store.hotkeyQueue = run.catch(() => {});
  return run;
}

export async function loadStatus(store: Store): Promise<void> {
  try {
    const status = await globalShortcutsStatus();
    if (status) store.hotkeyStatus = status;
  } catch (e) {
    console.error("Failed to load shortcut status:", e);
  }
}

// Null removes the action's shortcut. A refusal fails the call with the core's
// text once the status has been read again.
export function setHotkey(store: Store, action: string, accelerator: string | null): Promise<void> {
  return queue(store, async () => {
    let failure: unknown;
    let failed = false;
    try {
      await setGlobalShortcut(accelerator === null ? { action } : { action, accelerator });
      if (action === "toggle_window") store.hotkeyToggleWindow = accelerator;
      else store.hotkeyToggleTimer = accelerator;
    } catch (e) {
      failed = true;
      failure = e;
    }
    await loadStatus(store);
    if (failed) throw failure;
  });
}

// The shortcut editor suspends the shortcuts while it records a combination.
export function suspend(store: Store): Promise<void> {
  return queue(store, async () => {
    try {
      await suspendGlobalShortcuts();
    } catch (e) {
      console.error("Failed to suspend shortcuts:", e);
    }
  });
}

export function resume(store: Store): Promise<void> {
  return queue(store, async () => {
    try {
      await resumeGlobalShortcuts();
    } catch (e) {
      console.error("Failed to resume shortcuts:", e);
    }
    await loadStatus(store);
  });
}
