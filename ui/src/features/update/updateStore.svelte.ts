// The update offer of one window: checks the feed (hourly in the main window),
// downloads and installs on request with progress, and restarts. Nothing about
// updates is stored: a skipped version is forgotten when the app quits.
import { relaunch } from "../../lib/bridge";
import { checkForUpdate, downloadAndInstallUpdate, type UpdateInfo } from "./updater";
import { errorText } from "../../lib/errors";

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;
export const UP_TO_DATE_MS = 5_000;

export class UpdateStoreImpl {
  checking = $state(false);
  updateAvailable = $state(false);
  latestVersion = $state("");
  notes = $state("");
  downloading = $state(false);
  downloadProgress = $state(0);
  downloaded = $state(false);
  dismissed = $state(false);
  error = $state("");
  upToDate = $state(false);

  update: UpdateInfo | null = null;
  checkIntervalId: ReturnType<typeof setInterval> | null = null;
  skippedVersion = "";
  upToDateTimeoutId: ReturnType<typeof setTimeout> | null = null;

  get showBanner(): boolean {
    return (
      this.updateAvailable &&
      !this.dismissed &&
      !this.downloading &&
      !this.downloaded &&
      this.latestVersion !== this.skippedVersion
    );
  }

  startPeriodicCheck(): void {
    this.stopPeriodicCheck();
    void this.check();
    this.checkIntervalId = setInterval(() => void this.check(), UPDATE_CHECK_INTERVAL_MS);
  }

  stopPeriodicCheck(): void {
    if (this.checkIntervalId !== null) clearInterval(this.checkIntervalId);
    this.checkIntervalId = null;
  }

  async check(): Promise<void> {
    if (this.checking || this.downloading) return;
    this.checking = true;
    this.error = "";
    this.downloaded = false;
    this.downloadProgress = 0;
    this.upToDate = false;
    if (this.upToDateTimeoutId !== null) clearTimeout(this.upToDateTimeoutId);
    this.upToDateTimeoutId = null;
    try {
      const found = await checkForUpdate();
      if (found) {
        this.update = found;
        this.updateAvailable = true;
        this.latestVersion = found.version;
        this.notes = found.notes ?? "";
        this.dismissed = false;
      } else {
        this.updateAvailable = false;
        this.latestVersion = "";
        this.notes = "";
        this.upToDate = true;
        this.upToDateTimeoutId = setTimeout(() => {
          this.upToDate = false;
          this.upToDateTimeoutId = null;
        }, UP_TO_DATE_MS);
      }
    } catch (e) {
      console.error("Update check failed:", e);
      this.error = errorText(e);
    } finally {
      this.checking = false;
    }
  }

  async downloadAndInstall(): Promise<void> {
    if (!this.update || this.downloading) return;
    this.downloading = true;
    this.downloadProgress = 0;
    this.error = "";
    let total = 0;
    let received = 0;
    try {
      await downloadAndInstallUpdate((e) => {
        if (e.event === "Started") {
          total = e.contentLength ?? 0;
        } else if (e.event === "Progress") {
          received += e.chunkLength;
          if (total > 0) this.downloadProgress = Math.round((received / total) * 100);
        } else if (e.event === "Finished") {
          this.downloadProgress = 100;
        }
      });
      this.downloaded = true;
    } catch (e) {
      console.error("Update download failed:", e);
      this.error = errorText(e);
    } finally {
      this.downloading = false;
    }
  }

  dismissBanner(): void {
    this.dismissed = true;
  }

  skipVersion(): void {
    this.skippedVersion = this.latestVersion;
    this.dismissed = true;
  }

  restart(): Promise<void> {
    return relaunch();
  }
}
