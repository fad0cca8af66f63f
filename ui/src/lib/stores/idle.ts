// Idle detection arrives with time tracking (and is unavailable on this
// platform: the core never reports idle time). The timer already tells this
// store about its changes through the hooks below, which do nothing yet.
export interface IdleTimerCallbacks {
  isRunning: () => boolean;
  getIssueKey: () => string | null;
  stop: () => Promise<unknown>;
  stopAt: (end: string) => Promise<unknown>;
  split: (end: string) => Promise<unknown>;
}

export const IdleStore = {
  async init(): Promise<void> {},
  registerTimerCallbacks(_callbacks: IdleTimerCallbacks): void {},
  onTimerStart(): void {},
  onTimerResume(): void {},
  onTimerPause(): void {},
  onTimerStop(): void {},
};
