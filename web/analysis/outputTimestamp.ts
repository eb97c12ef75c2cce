// An audio context's output timestamp: a context time and the page time (ms) at which that
// context time left the speakers.
//
// WebKitGTK 2.50 reports performanceTime as the time of the call plus contextTime × 1000,
// so its stamps run at twice the page's pace and lie in the page's future, where a true
// stamp never is. Such a stamp is put back by taking contextTime off again. Remove the
// correction once WebKitGTK's stamps no longer lie ahead of performance.now().

export interface StampedContext {
  getOutputTimestamp?(): AudioTimestamp;
}

export interface OutputStamp {
  contextTime: number;
  performanceTime: number;
}

/** A true stamp may read this far (ms) ahead of a coarsened performance.now(). */
const CLOCK_SLACK_MS = 1;

/** The context's output timestamp, or null when it has none, or only zeros, or fails. */
export function outputTimestamp(context: StampedContext): OutputStamp | null {
  let stamp: AudioTimestamp | undefined;
  try {
    stamp = context.getOutputTimestamp?.();
  } catch {
    return null; // some engines throw while the context is not running
  }
  const now = performance.now();
  const contextTime = stamp?.contextTime;
  let performanceTime = stamp?.performanceTime;
  if (!contextTime || !performanceTime) return null;
  if (performanceTime > now + CLOCK_SLACK_MS) performanceTime -= contextTime * 1000;
  return { contextTime, performanceTime };
}
