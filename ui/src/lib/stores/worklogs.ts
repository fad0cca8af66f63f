// The work-log list's store; it arrives with time tracking. Until then no
// description edit can be waiting.
export const WorklogsStore = {
  async flushPendingDescriptions(): Promise<void> {},
};
