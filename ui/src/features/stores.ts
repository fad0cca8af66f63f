// The stores of the main, settings and calendar windows, built once per page
// in the order of what each needs, every one handed the others it uses. No
// store module imports another store's instance: this is the only place that
// builds them, and components and pages take the instances from here. (The
// team statistics window builds its own, in teams/windowStores.svelte.ts.)
import { AccountStoreImpl } from "./account/accountStore.svelte";
import { CalendarStoreImpl } from "./calendar/calendarStore.svelte";
import { IdleStoreImpl } from "./idle/idleStore.svelte";
import { ReminderStoreImpl } from "./reminders/reminderStore.svelte";
import { SettingsStoreImpl } from "./settings/settingsStore.svelte";
import { StatusesStoreImpl } from "./status/statusesStore.svelte";
import { TasksStoreImpl } from "./tasks/tasksStore.svelte";
import { TimerStoreImpl } from "./timer/timerStore.svelte";
import { UpdateStoreImpl } from "./update/updateStore.svelte";
import { AutoPushStaleTickerImpl } from "./worklogs/tickers";
import { WorkingHoursNotifierImpl } from "./worklogs/workingHours";
import { WorklogsStoreImpl } from "./worklogs/worklogsStore.svelte";

export const SettingsStore = new SettingsStoreImpl();
export const accountStore = new AccountStoreImpl();
export const UpdateStore = new UpdateStoreImpl();
export const ReminderStore = new ReminderStoreImpl({ settings: SettingsStore, account: accountStore });
export const TasksStore = new TasksStoreImpl({ settings: SettingsStore, reminder: ReminderStore });
export const statusesStore = new StatusesStoreImpl({ tasks: TasksStore, connection: SettingsStore });
export const WorklogsStore = new WorklogsStoreImpl({ tasks: TasksStore });
export const IdleStore = new IdleStoreImpl({ settings: SettingsStore, account: accountStore });
export const TimerStore = new TimerStoreImpl({
  settings: SettingsStore,
  tasks: TasksStore,
  worklogs: WorklogsStore,
  reminder: ReminderStore,
  idle: IdleStore,
});
export const CalendarStore = new CalendarStoreImpl({ settings: SettingsStore, worklogs: WorklogsStore });
export const WorkingHoursNotifier = new WorkingHoursNotifierImpl({
  settings: SettingsStore,
  account: accountStore,
  isRunning: () => TimerStore.isRunning,
});
export const AutoPushStaleTicker = new AutoPushStaleTickerImpl({ settings: SettingsStore, worklogs: WorklogsStore });
