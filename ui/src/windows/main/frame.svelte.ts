// The main window's frame: its start-up sequence, the events it hears, the
// freshness of the task list around focus changes, and the chrome's actions.
import { currentWindow, listen, type Unlisten } from "../../lib/bridge";
import * as core from "../../lib/commands";
import { type SettingsChangedPayload, type TraySettingsPayload } from "../../features/settings/settingsStore.svelte";
import { themeFromPayload } from "../../lib/theme";
import { openSettings } from "../../lib/windows";
import {
  AutoPushStaleTicker,
  CalendarStore,
  IdleStore,
  ReminderStore,
  SettingsStore,
  TasksStore,
  TimerStore,
  UpdateStore,
  WorkingHoursNotifier,
  WorklogsStore,
  accountStore,
  statusesStore,
} from "../../features/stores";

export type MainTab = "tasks" | "worklogs";

export const FRESHNESS_INTERVAL_MS = 60_000;
export const STALE_AFTER_MS = 60_000;
export const STALE_WHEN_HIDDEN_MS = 300_000;

export class MainFrame {
  activeTab = $state<MainTab>("tasks");
  pinned = $state(false);
  focused = false;
  tornDown = false;
  private interval: ReturnType<typeof setInterval> | null = null;
  private unlisteners: Promise<Unlisten>[] = [];

  start(): void {
    void this.startupChain();
    UpdateStore.startPeriodicCheck();
    this.unlisteners.push(
      listen("hotkey-toggle-timer", () => {
        TimerStore.togglePause().catch((e) => console.error("Shortcut pause/resume failed:", e));
      }),
      listen("theme-changed", (e) => {
        SettingsStore.theme = themeFromPayload(e.payload);
        SettingsStore.applyTheme();
      }),
      listen<TraySettingsPayload>("tray-settings-changed", ({ payload: p }) => {
        TimerStore.updateTraySettings(p.showTitle, p.showIssueKey, p.showTime, p.showSeconds);
      }),
      listen<SettingsChangedPayload | null>("settings-changed", (e) => {
        this.onSettingsChanged(e.payload ?? {}).catch((err) => console.error("Settings reload failed:", err));
      }),
      currentWindow().onFocusChanged((focused) => this.onFocusChanged(focused)),
    );
    this.interval = setInterval(() => this.onFreshnessTick(), FRESHNESS_INTERVAL_MS);
  }

  destroy(): void {
    this.tornDown = true;
    WorkingHoursNotifier.stop();
    AutoPushStaleTicker.stop();
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
    for (const pending of this.unlisteners) void pending.then((unlisten) => unlisten());
    this.unlisteners = [];
  }

  // A step that fails ends the chain; what started before it keeps running.
  private async startupChain(): Promise<void> {
    try {
      await SettingsStore.init();
      // From here on the background tickers run in this window and no other.
      accountStore.isPrimaryWindow = true;
      await IdleStore.init();
      WorkingHoursNotifier.init();
      // No idle hold survives a reload of the page.
      core.setIdleHold({ hold: false }).catch(() => {});
      await accountStore.init();
      CalendarStore.init().catch((e) => console.error("Calendar start failed:", e));
      this.pinned = (await core.getAlwaysOnTop()) === true;
      if (!this.tornDown) AutoPushStaleTicker.init();
    } catch (e) {
      console.error("Main window start-up stopped:", e);
    } finally {
      // Marks the end of the page's own start-up (it releases any idle hold),
      // so automation can wait for it before driving window state.
      document.documentElement.dataset.started = "true";
    }
  }

  async onSettingsChanged(payload: SettingsChangedPayload): Promise<void> {
    await SettingsStore.init();
    await TasksStore.reloadStatusOrder();
    if (payload.refreshTasks) {
      statusesStore.invalidate();
      if (SettingsStore.isConnected) await TasksStore.refresh();
      else TasksStore.clear();
    }
    if (payload.refreshReminder) await ReminderStore.init();
    if (payload.refreshIdle) await IdleStore.init();
    if (payload.refreshCalendar) await CalendarStore.reload();
  }

  private silentRefresh(): void {
    if (SettingsStore.isConnected && !TasksStore.isLoading) void TasksStore.refresh({ silent: true });
  }

  onFocusChanged(focused: boolean): void {
    this.focused = focused;
    if (focused) {
      if (Date.now() - TasksStore.lastLoadedAt > STALE_AFTER_MS) this.silentRefresh();
      return;
    }
    // A description still waiting for its typing pause is saved now.
    TimerStore.flushPendingDescription();
    void WorklogsStore.flushPendingDescriptions();
  }

  onFreshnessTick(): void {
    if (this.focused) return;
    const limit = document.hidden ? STALE_WHEN_HIDDEN_MS : STALE_AFTER_MS;
    if (Date.now() - TasksStore.lastLoadedAt >= limit) this.silentRefresh();
  }

  async togglePin(): Promise<void> {
    try {
      this.pinned = (await core.toggleAlwaysOnTop()) === true;
    } catch (e) {
      console.error("Failed to toggle pin:", e);
    }
  }

  hide(): void {
    core.hideMainWindow().catch(() => {});
  }

  openSettingsFromChrome(): Promise<void> {
    return openSettings(SettingsStore.isConnected ? undefined : "jira");
  }
}
