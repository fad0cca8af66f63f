// Idle detection arrives with time tracking (and is unavailable on this
// platform: the core never reports idle time).
export const IdleStore = {
  async init(): Promise<void> {},
};
