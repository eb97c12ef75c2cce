// Rules of the deck snapshot: where a published snapshot puts the playhead, when a deck's
// grid counts as ready, and when a new snapshot adds nothing to the last one published.
import type { DeckLoop, DeckSnapshot, TrackAnalysis } from './deckTypes';

/** Drift of the last snapshot's extrapolation that makes a playing deck publish again (s). */
export const SNAPSHOT_DRIFT = 0.001;

/** A position at or past the loop's end, folded back into the loop. */
export function foldIntoLoop(position: number, loop: DeckLoop | null): number {
  if (!loop || position < loop.end) return position;
  const length = loop.end - loop.start;
  return length > 0 ? loop.start + ((position - loop.start) % length) : loop.start;
}

/** The snapshot's track position at audio-context time `t`. */
export function snapshotPositionAt(snapshot: DeckSnapshot, t: number): number {
  if (!snapshot.playing) return snapshot.time;
  return foldIntoLoop(snapshot.time + (t - snapshot.clock) * snapshot.rate, snapshot.loop);
}

const GRID_PENDING = new Set(['IDLE', 'DECODING', 'FAST GRID']);

/** A full grid is shown: an analysis exists and no quick grid or analysis is pending. */
export function isGridReady(analysis: TrackAnalysis | null, status: string): boolean {
  return analysis !== null && !GRID_PENDING.has(status) && !status.includes('ANALYZING');
}

const sameLoop = (a: DeckLoop | null, b: DeckLoop | null) =>
  a === b || (a !== null && b !== null && a.start === b.start && a.end === b.end);

/**
 * Whether `next` tells readers nothing that `previous` does not: both playing with the same
 * state, and the previous one's straight extrapolation lands within a millisecond of it.
 */
export function isRedundantSnapshot(previous: DeckSnapshot | null, next: DeckSnapshot): boolean {
  if (!previous || !previous.playing || !next.playing) return false;
  const extrapolated = previous.time + (next.clock - previous.clock) * previous.rate;
  return (
    previous.track === next.track &&
    previous.analysis === next.analysis &&
    sameLoop(previous.loop, next.loop) &&
    previous.rate === next.rate &&
    previous.synced === next.synced &&
    previous.eq === next.eq &&
    previous.cue === next.cue &&
    previous.gridReady === next.gridReady &&
    Math.abs(extrapolated - next.time) < SNAPSHOT_DRIFT
  );
}
