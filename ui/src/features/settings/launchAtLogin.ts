// Launch at login in the settings store: the core's desktop entry is the
// truth, so the field always shows what the core reports, not what was asked,
// and one change runs at a time.
import { autostartIsEnabled, autostartSetEnabled } from "../../lib/commands";

// The settings store's launch-at-login fields.
interface Store {
  launchAtLogin: boolean | null;
  launchAtLoginToggling: boolean;
}

export async function probe(store: Store): Promise<void> {
  if (store.launchAtLoginToggling) return;
  try {
    const enabled = await autostartIsEnabled();
    // A change that started meanwhile reports its own result.
    if (!store.launchAtLoginToggling) store.launchAtLogin = enabled;
  } catch (e) {
    console.error("autostart probe failed:", e);
  }
}

export async function toggle(store: Store, enabled: boolean): Promise<void> {
  if (store.launchAtLoginToggling || store.launchAtLogin === null) return;
  store.launchAtLoginToggling = true;
  let failure: unknown;
  let failed = false;
  try {
    await autostartSetEnabled({ enabled });
  } catch (e) {
    failed = true;
    failure = e;
  }
  try {
    store.launchAtLogin = await autostartIsEnabled();
  } catch (e) {
    console.error("autostart re-read after toggle failed:", e);
  }
  store.launchAtLoginToggling = false;
  if (failed) throw failure;
}
