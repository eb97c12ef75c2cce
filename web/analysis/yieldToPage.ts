// Long page-side passes hand the main thread back between slices so the console stays live.
// A message to ourselves rather than a zero-delay timer: browsers stretch nested timers to
// 4 ms each, which alone would add over a second to the quick analysis of a long track.
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === 'undefined')
    return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}
