// Fills the page's storage until it refuses a single character more, as a long-used
// library does (tests and benchmarks; the keys are no one's).
export function fillStorage(storage: Storage = localStorage): void {
  let chunk = 1 << 20;
  let serial = 0;
  while (chunk >= 1) {
    try {
      storage.setItem(`filler:${serial}`, 'x'.repeat(chunk));
      serial++;
    } catch {
      chunk = Math.floor(chunk / 2);
    }
  }
}
