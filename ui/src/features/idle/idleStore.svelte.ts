// Idle detection while the timer runs: the main window asks the core every
// 10 s how long the user has been idle and, past the threshold, raises a
// prompt over the window and keeps it on top. Where the core can't measure
// idle time (it answers null) polling stops for the page's life.
import * as core from "../../lib/commands";
import type { AccountStoreImpl } from "../account/accountStore.svelte";
import type { SettingsStoreImpl } from "../settings/settingsStore.svelte";

export const POLL_MS = 10_000;
export const ESCALATE_MS = 60_000;
export const SAMPLE_GAP_MS = 180_000;

export interface IdleTimerCallbacks {
  isRunning: () => boolean;
  getIssueKey: () => string | null;
  stop: () => Promise<unknown>;
  stopAt: (end: string) => Promise<unknown>;
  split: (end: string) => Promise<unknown>;
}

export interface IdlePromptState {
  stage: 1 | 2;
  idleStartedAt: number;
  issueKey: string;
  escalateAt: number | null;
}

export interface IdleStoreDeps {
  settings: Pick<SettingsStoreImpl, "idleDetectionEnabled" | "idleThresholdMinutes">;
  // Only the primary window watches.
  account: Pick<AccountStoreImpl, "isPrimaryWindow">;
}

export class IdleStoreImpl {
  private readonly settings: IdleStoreDeps["settings"];
  private readonly account: IdleStoreDeps["account"];

  constructor(deps: IdleStoreDeps) {
    this.settings = deps.settings;
    this.account = deps.account;
  }

  prompt = $state<IdlePromptState | null>(null);
  supported = $state(true);

  pollId: ReturnType<typeof setInterval> | null = null;
  escalateId: ReturnType<typeof setTimeout> | null = null;
  isChecking = false;
  generation = 0;
  lastSample: { at: number; idleMs: number } | null = null;
  private callbacks: IdleTimerCallbacks | null = null;

  registerTimerCallbacks(callbacks: IdleTimerCallbacks): void {
    this.callbacks = callbacks;
  }

  private get running(): boolean {
    return this.callbacks?.isRunning() ?? false;
  }

  async init(): Promise<void> {
    if (!this.settings.idleDetectionEnabled) {
      this.stopPolling();
      this.reset();
    } else if (this.running) {
      this.startPolling();
    }
  }

  onTimerStart(): void {
    this.reset();
    if (this.settings.idleDetectionEnabled) this.startPolling();
  }

  onTimerResume(): void {
    this.onTimerStart();
  }

  onTimerPause(): void {
    this.reset();
    this.stopPolling();
  }

  onTimerStop(): void {
    this.onTimerPause();
  }

  startPolling(): void {
    this.lastSample = null;
    if (!this.account.isPrimaryWindow || !this.supported) return;
    this.stopPolling();
    this.pollId = setInterval(() => void this.check(), POLL_MS);
  }

  stopPolling(): void {
    if (this.pollId !== null) clearInterval(this.pollId);
    this.pollId = null;
  }

  reset(): void {
    this.generation++;
    this.prompt = null;
    if (this.escalateId !== null) clearTimeout(this.escalateId);
    this.escalateId = null;
    core.setIdleHold({ hold: false }).catch(() => {});
  }

  awayMs(now: number): number {
    return this.prompt ? Math.max(0, now - this.prompt.idleStartedAt) : 0;
  }

  confirmWorking(): void {
    this.reset();
  }

  keepTime(): void {
    this.reset();
  }

  async stopNow(): Promise<void> {
    this.reset();
    try {
      await this.callbacks?.stop();
    } catch (e) {
      console.error("Idle stop failed:", e);
    }
  }

  async subtractAndContinue(): Promise<void> {
    const p = this.prompt;
    if (!p) return;
    this.reset();
    try {
      await this.callbacks?.split(new Date(p.idleStartedAt).toISOString());
    } catch (e) {
      console.error("Idle split failed:", e);
    }
  }

  async stopAtDeparture(): Promise<void> {
    const p = this.prompt;
    if (!p) return;
    this.reset();
    try {
      await this.callbacks?.stopAt(new Date(p.idleStartedAt).toISOString());
    } catch (e) {
      console.error("Idle stop-at failed:", e);
    }
  }

  async check(): Promise<void> {
    if (this.isChecking) return;
    this.isChecking = true;
    const generation = this.generation;
    try {
      if (!this.running || !this.settings.idleDetectionEnabled) {
        this.lastSample = null;
        return;
      }
      const seconds = await core.getIdleSeconds();
      if (seconds === null || seconds === undefined) {
        this.supported = false;
        this.stopPolling();
        return;
      }
      // The user answered, or the timer stopped, while the core was asked.
      if (generation !== this.generation) return;
      const now = Date.now();
      const idle = seconds * 1000;
      const previous = this.lastSample;
      this.lastSample = { at: now, idleMs: idle };
      if (this.prompt) return;

      let departure = now - idle;
      // After a sleep the idle counter may have restarted: the last sample
      // before it tells when the user really left.
      if (previous && now - previous.at > SAMPLE_GAP_MS) {
        const prevStart = previous.at - previous.idleMs;
        if (now - prevStart > idle) departure = prevStart;
      }
      const away = now - departure;
      const threshold = this.settings.idleThresholdMinutes * 60_000;
      if (away < threshold) return;
      const stage = away >= threshold + ESCALATE_MS ? 2 : 1;
      this.prompt = {
        stage,
        idleStartedAt: departure,
        issueKey: this.callbacks?.getIssueKey() ?? "",
        escalateAt: stage === 1 ? now + ESCALATE_MS : null,
      };
      if (stage === 1) {
        this.escalateId = setTimeout(() => {
          this.escalateId = null;
          if (this.prompt?.stage === 1) this.prompt = { ...this.prompt, stage: 2, escalateAt: null };
        }, ESCALATE_MS);
      }
      try {
        await core.setIdleHold({ hold: true });
      } catch {
        // The prompt shows anyway.
      }
      if (generation !== this.generation) return;
      await core.showMainWindow().catch(() => {});
    } catch {
      // A failed query is like no answer: the next poll asks again.
    } finally {
      this.isChecking = false;
    }
  }
}
