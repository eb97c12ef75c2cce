// Beat-grid helpers of the deck: where the playhead is in the bar and phrase, a straight
// regrid at a tempo set by hand, and the bar-one shift.
import { nearestIndex } from '../analysis/trackAnalysis';
import type { TrackAnalysis } from './deckTypes';

/** Beat 1..4 in the bar, and 1..8 bars left to the end of the 8-bar phrase. */
export interface BeatPosition {
  beat: number;
  barsToPhrase: number;
}

/** Bars per phrase: mixes change section every eight bars. */
const PHRASE_BARS = 8;

/** Times before the downbeat count as bar 1, beat 1. */
export function beatPosition(analysis: TrackAnalysis, time: number): BeatPosition {
  const beat = 60 / analysis.bpm;
  const bar = 4 * beat;
  const intoGrid = Math.max(0, time - analysis.downbeat);
  const barNumber = Math.floor(intoGrid / bar) + 1;
  return {
    beat: Math.floor((intoGrid % bar) / beat) + 1,
    barsToPhrase: PHRASE_BARS - ((barNumber - 1) % PHRASE_BARS),
  };
}

/**
 * Points `step` apart through `origin`, from the earliest one at or after 0 up to
 * `duration` inclusive. Each point is origin + k × step, so no error accumulates.
 */
function series(origin: number, step: number, duration: number): number[] {
  let k = origin > 0 ? -Math.floor(origin / step) : 0;
  while (origin + (k - 1) * step >= 0) k -= 1;
  while (origin + k * step < 0) k += 1;
  const points: number[] = [];
  for (; origin + k * step <= duration; k++) points.push(origin + k * step);
  return points;
}

/** The analysis on a straight grid at `bpm` from its own downbeat (a hand-set tempo). */
export function regridAtBpm(analysis: TrackAnalysis, bpm: number): TrackAnalysis {
  const beat = 60 / bpm;
  const duration = analysis.duration ?? 0;
  return {
    ...analysis,
    bpm,
    beats: series(analysis.downbeat, beat, duration),
    downbeats: series(analysis.downbeat, 4 * beat, duration),
    confidence: 100,
  };
}

/**
 * Moves bar one a beat earlier (−1) or later (+1) along the beat list: the downbeats become
 * every fourth beat from the beat nearest the old downbeat ± one beat. Null without a beat
 * list or tempo. `barOne` is the beat chosen, which the deck stores for the track.
 */
export function shiftBarOne(
  analysis: TrackAnalysis,
  direction: 1 | -1,
): { analysis: TrackAnalysis; barOne: number } | null {
  const beats = analysis.beats;
  if (!beats?.length || !(analysis.bpm > 0)) return null;
  const index = nearestIndex(beats, analysis.downbeat + (direction * 60) / analysis.bpm);
  const downbeats = beats.filter((_, j) => (((j - index) % 4) + 4) % 4 === 0);
  return {
    analysis: { ...analysis, downbeats, downbeat: downbeats[0] },
    barOne: beats[index],
  };
}
