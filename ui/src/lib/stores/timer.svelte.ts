// The timer's store. The timer itself arrives with time tracking; until then
// there is never a timer, so pausing has nothing to do and no description
// waits to be sent.
class TimerStoreImpl {
  async togglePause(): Promise<void> {}
  updateTraySettings(_showTitle: boolean, _showIssueKey: boolean, _showTime: boolean, _showSeconds: boolean): void {}
  flushPendingDescription(): void {}
}

export const TimerStore = new TimerStoreImpl();
