// Desktop integration: the tray's icon and label, desktop notifications and
// the global shortcuts.
import { command } from "./define";

// What the tray label is composed from; null titleParams clears the label.
export interface TrayTitleParams {
  issueKey: string;
  startedAtMs?: number | null;
  priorSegmentsSecs: number;
  showIssueKey: boolean;
  showTime: boolean;
  showSeconds: boolean;
}

export const timerUpdateTrayState = command<
  { iconName: string; titleParams: TrayTitleParams | null; seq: number },
  null
>("timer_update_tray_state");
export const sendNotification = command<{ title: string; body: string }, null>("send_notification");
