// An action that reports an element's laid-out size now and whenever it
// changes. Where the engine has no ResizeObserver (a test's DOM without
// layout) it reports once.
export function measure(node: HTMLElement, report: (size: { width: number; height: number }) => void) {
  let callback = report;
  const send = () => callback({ width: node.clientWidth, height: node.clientHeight });
  send();
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(send) : null;
  observer?.observe(node);
  return {
    update(next: typeof report) {
      callback = next;
    },
    destroy() {
      observer?.disconnect();
    },
  };
}
