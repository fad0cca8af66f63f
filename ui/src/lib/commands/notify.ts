// Desktop notifications.
import { command } from "./define";

export const sendNotification = command<{ title: string; body: string }, null>("send_notification");
