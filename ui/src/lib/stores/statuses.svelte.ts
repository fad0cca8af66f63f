// The interface's cache of Jira statuses. Only `invalidate` exists so far: the
// task list, which fills and reads the cache, arrives with Jira synchronisation.
export const statusesStore = {
  invalidate(): void {},
};
