// Reminders arrive with desktop integration; until then there is never a
// reminder to show.
class ReminderStoreImpl {
  notification = $state<unknown | null>(null);
  async init(): Promise<void> {}
}

export const ReminderStore = new ReminderStoreImpl();
