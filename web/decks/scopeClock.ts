// Where a deck is as heard: the audio-context time leaving the speakers at a page time,
// and a snapshot's track position then. The scope draws from these alone, so it runs at
// the display's pace while the deck republishes rarely.
import { estimateOutputLatency, type LatencyContext } from '../analysis/outputLatency';
import { outputTimestamp } from '../analysis/outputTimestamp';
import { foldIntoLoop } from './deckSnapshot';
import type { DeckSnapshot } from './deckTypes';

/** An offset further than this (s) from the one held replaces it (a glitch or new device). */
const JUMP = 0.05;
/** Share of the way the held offset moves towards each new reading (smooths jitter). */
const EASE = 0.02;

/** Per context: audio-context seconds heard minus page seconds. */
const offsets = new WeakMap<LatencyContext, number>();

/** The audio-context time being heard at `pageTime` (ms on the page's high-resolution clock). */
export function audioClockAt(context: LatencyContext, pageTime: number): number {
  const stamp = outputTimestamp(context);
  const reading = stamp
    ? stamp.contextTime - stamp.performanceTime / 1000
    : context.currentTime - estimateOutputLatency(context) - pageTime / 1000;
  const held = offsets.get(context);
  const offset =
    held === undefined || Math.abs(reading - held) > JUMP
      ? reading
      : held + (reading - held) * EASE;
  offsets.set(context, offset);
  return pageTime / 1000 + offset;
}

/**
 * The snapshot's track position heard at `pageTime`: extrapolated while playing, folded
 * into its loop, and kept within the track (no upper bound without an analysis).
 */
export function snapshotPosition(
  snapshot: DeckSnapshot,
  context: LatencyContext | null,
  pageTime: number,
): number {
  const elapsed =
    snapshot.playing && context
      ? Math.max(0, audioClockAt(context, pageTime) - snapshot.clock) * snapshot.rate
      : 0;
  const position = Math.max(0, foldIntoLoop(snapshot.time + elapsed, snapshot.loop));
  const duration = snapshot.analysis?.duration;
  return snapshot.analysis && duration !== undefined ? Math.min(position, duration) : position;
}
