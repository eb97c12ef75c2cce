// A test double of an audio context whose output timestamps behave as WebKitGTK 2.50's:
// performanceTime is the page time of the call plus contextTime × 1000.

/** A running context `latency` s behind its current time, with WebKitGTK's stamps. */
export function webkitStampingContext(latency: number, currentTime = 0) {
  const context = {
    currentTime,
    outputLatency: 0,
    baseLatency: 0,
    getOutputTimestamp(): AudioTimestamp {
      const contextTime = Math.max(0, context.currentTime - latency);
      return { contextTime, performanceTime: performance.now() + contextTime * 1000 };
    },
  };
  return context;
}
