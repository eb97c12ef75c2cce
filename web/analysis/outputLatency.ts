// How far behind the audio graph the listener is: the seconds between an audio context's
// current time and its sound leaving the speakers. Playheads, scopes and the visual feed
// are drawn against it, so they move with what is heard.

import { outputTimestamp, type StampedContext } from './outputTimestamp';

/** What the estimate reads of an audio context (an OfflineAudioContext has no output). */
export interface LatencyContext extends StampedContext {
  readonly currentTime: number;
  readonly outputLatency?: number;
  readonly baseLatency?: number;
}

/** A raw value further than this (s) from the estimate replaces it: a device change. */
const JUMP = 0.05;
/** Share of the way the estimate moves towards each raw value (smooths jitter). */
const EASE = 0.05;
/** Raw values from the timestamp at or beyond this (s) are implausible. */
const MAX_TIMESTAMP_LATENCY = 1;

const estimates = new WeakMap<LatencyContext, number>();

/** A finite number, or 0 for a missing one. */
const orZero = (value: number | undefined) => (Number.isFinite(value) ? (value as number) : 0);

/** Latency from the output timestamp, or null when it is missing, zero or implausible. */
function fromTimestamp(context: LatencyContext): number | null {
  const stamp = outputTimestamp(context);
  if (!stamp) return null;
  const heardNow = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
  const latency = context.currentTime - heardNow;
  return latency >= 0 && latency < MAX_TIMESTAMP_LATENCY ? latency : null;
}

/** Seconds (≥ 0) from the context's current time to the sound heard; refined on every call. */
export function estimateOutputLatency(context: LatencyContext): number {
  const raw =
    fromTimestamp(context) ??
    Math.max(0, orZero(context.outputLatency) + orZero(context.baseLatency));
  const previous = estimates.get(context);
  const estimate =
    previous === undefined || Math.abs(raw - previous) > JUMP
      ? raw
      : previous + (raw - previous) * EASE;
  estimates.set(context, estimate);
  return estimate;
}
