// A window's passing message: its text, whether it tells of a success or an
// error, and at most one action the user may take on it (an undo). It clears
// by itself; ui/Toast.svelte draws it.
export type MessageKind = "success" | "error";

export const MESSAGE_MS = 4000;

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface ToastMessage {
  text: string;
  kind: MessageKind;
  action?: ToastAction;
}

// Where a window shows its messages (ui/Toast.svelte draws each).
export type ToastLook = "badge" | "bubble" | "status" | "panel" | "line" | "card";

export interface ToastOptions {
  // How long a message stays unless its call says otherwise.
  ms?: number;
  // Each message clears when its own call's time runs out, whatever came after
  // it (a message that follows another goes when the earlier one's time is
  // up); otherwise a new message starts the time again.
  ownTime?: boolean;
}

export class Toast {
  current = $state<ToastMessage | null>(null);

  private readonly ms: number;
  private readonly ownTime: boolean;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: ToastOptions = {}) {
    this.ms = options.ms ?? MESSAGE_MS;
    this.ownTime = options.ownTime ?? false;
  }

  get message(): string {
    return this.current?.text ?? "";
  }

  get kind(): MessageKind {
    return this.current?.kind ?? "success";
  }

  show(text: string, options: { kind?: MessageKind; action?: ToastAction; ms?: number } = {}): void {
    this.current = { text, kind: options.kind ?? "success", action: options.action };
    const ms = options.ms ?? this.ms;
    if (this.ownTime) {
      setTimeout(() => (this.current = null), ms);
      return;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.current = null;
    }, ms);
  }

  // Takes the message's action; the message goes first.
  act(): void {
    const run = this.current?.action?.run;
    this.dismiss();
    run?.();
  }

  dismiss(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.current = null;
  }
}
