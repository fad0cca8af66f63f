// The settings window's passing message. Each message clears 4 s after its
// own call, whatever came after it: a message that follows another within
// 4 s goes when the earlier one's time runs out.
export type MessageKind = "success" | "error";

export const MESSAGE_MS = 4000;

export class Toast {
  message = $state("");
  kind = $state<MessageKind>("success");

  show(text: string, kind: MessageKind): void {
    this.message = text;
    this.kind = kind;
    setTimeout(() => (this.message = ""), MESSAGE_MS);
  }
}
