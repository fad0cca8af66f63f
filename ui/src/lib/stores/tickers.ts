// The main window's background tickers that arrive with later subsystems:
// working-hours notices (desktop integration) and the stale auto-push (Jira
// synchronisation). Until then starting and stopping them does nothing.
export const WorkingHoursNotifier = {
  init(): void {},
  stop(): void {},
};

export const AutoPushStaleTicker = {
  init(): void {},
  stop(): void {},
};
