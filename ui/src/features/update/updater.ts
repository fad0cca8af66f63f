// The core's self-update service: a check against the update feed, and a
// download and install whose progress arrives as events while it runs.
import { invoke, listen } from "../../lib/bridge";

export interface UpdateInfo {
  version: string;
  notes: string | null;
  date: string | null;
}

export type DownloadEvent =
  | { event: "Started"; contentLength?: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

export const UPDATE_PROGRESS_EVENT = "zentik://update-progress";

// Null when no newer version exists.
export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>("plugin:updater|check", {});
}

// Resolves once the update is installed; `onEvent` hears its progress.
export async function downloadAndInstallUpdate(onEvent: (e: DownloadEvent) => void): Promise<void> {
  const unlisten = await listen<DownloadEvent>(UPDATE_PROGRESS_EVENT, (e) => onEvent(e.payload));
  try {
    await invoke("plugin:updater|download_and_install", {});
  } finally {
    unlisten();
  }
}
