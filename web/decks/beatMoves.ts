// The arithmetic of a deck's beat moves, on track seconds: loops placed on the grid, beat
// jumps that keep the phase, the sync plan that matches tempo and lines up the bars, and
// the sizes of nudge and scrub steps. A beat is 60 ÷ bpm seconds and a bar four beats.
import { foldIntoLoop } from './deckSnapshot';
import type { DeckLoop, DeckSnapshot, TrackAnalysis } from './deckTypes';

/** Loop and jump sizes in bars, smallest first; both start at 1. */
export const MOVE_SIZES: readonly number[] = [0.25, 0.5, 1, 2, 4, 8];

/** Sync refuses a master tempo further than this (BPM) from the track's own. */
export const SYNC_RANGE = 12;

/** A nudge bends the rate 1.5 %, then 0.6 % more per press within 140 ms, up to 6 %. */
export const NUDGE = { first: 0.015, step: 0.006, max: 0.06 };
/** A scrub moves 10 ms, then 10 ms more per press within 140 ms, up to 120 ms. */
export const SCRUB = { first: 0.01, step: 0.01, max: 0.12 };
/** Presses this close (ms) in the same direction grow the step. */
export const REPEAT_MS = 140;

/**
 * A rate this close to 1 is 1: tempo steps there and back multiply to 1 only up to a
 * rounding error, which would show as "-0.0%" and light SYNC.
 */
const UNIT_RATE_TOLERANCE = 1e-9;

/** `rate`, or exactly 1 when it differs from 1 by a rounding error only. */
export const settleRate = (rate: number) => (Math.abs(rate - 1) < UNIT_RATE_TOLERANCE ? 1 : rate);

/** A position stays this far (s) before the track's end, as the deck's starts do. */
const END_MARGIN = 0.001;
/** A playhead on a beat counts as on it, not a rounding error before it. */
const GRID_EPSILON = 0.0000001;

const beatOf = (analysis: TrackAnalysis) => 60 / analysis.bpm;

/** The remainder of x ÷ m, taken positive. */
const positiveMod = (x: number, m: number) => ((x % m) + m) % m;

/** The size one step along the size list, stopping at either end. */
export function stepSize(size: number, step: 1 | -1): number {
  const index = MOVE_SIZES.indexOf(size);
  const next = Math.min(MOVE_SIZES.length - 1, Math.max(0, (index < 0 ? 2 : index) + step));
  return MOVE_SIZES[next];
}

/** The size one step along the size list, wrapping from 8 bars to ¼ and back. */
export function cycleSize(size: number, step: 1 | -1): number {
  const count = MOVE_SIZES.length;
  const index = MOVE_SIZES.indexOf(size);
  return MOVE_SIZES[((index < 0 ? 2 : index) + step + count) % count];
}

/** A position moved into the loop by whole loop lengths, from either side. */
export function wrapIntoLoop(position: number, loop: DeckLoop): number {
  const length = loop.end - loop.start;
  return length > 0 ? loop.start + positiveMod(position - loop.start, length) : loop.start;
}

/**
 * The loop of `bars` from the grid beat nearest `position` (counted from the downbeat, not
 * the beat list), cut at the track's end. Null when nothing would be left of it: near the
 * end of a track the nearest beat can fall at or past the end.
 */
export function loopAt(
  analysis: TrackAnalysis,
  position: number,
  bars: number,
  duration: number,
): DeckLoop | null {
  const beat = beatOf(analysis);
  let start = analysis.downbeat + Math.round((position - analysis.downbeat) / beat) * beat;
  if (start < 0) start += beat;
  const end = Math.min(duration, start + beat * 4 * bars);
  return end > start ? { start, end } : null;
}

/** A loop of `bars` from the same start; a playhead past the new end folds back into it. */
export function resizeLoop(
  loop: DeckLoop,
  analysis: TrackAnalysis,
  bars: number,
  duration: number,
  position: number,
): { loop: DeckLoop; position: number } {
  const end = Math.min(duration, loop.start + beatOf(analysis) * 4 * bars);
  const resized = { start: loop.start, end };
  return { loop: resized, position: position >= end ? wrapIntoLoop(position, resized) : position };
}

/**
 * An engaged loop moved `bars` in `direction`, the playhead keeping its place inside it.
 * Null when the moved loop would leave the track.
 */
export function jumpLoop(
  loop: DeckLoop,
  analysis: TrackAnalysis,
  position: number,
  bars: number,
  direction: 1 | -1,
  duration: number,
): { loop: DeckLoop; position: number } | null {
  const shift = 4 * bars * direction * beatOf(analysis);
  if (loop.start + shift < 0 || loop.end + shift > duration) return null;
  const moved = { start: loop.start + shift, end: loop.end + shift };
  const offset = positiveMod(position - loop.start, loop.end - loop.start);
  return { loop: moved, position: moved.start + offset };
}

/**
 * The playhead moved `bars` in `direction` along the grid, keeping its offset from the
 * beat. Null when that lands before the start or at or past the end.
 */
export function jumpOnGrid(
  analysis: TrackAnalysis,
  position: number,
  bars: number,
  direction: 1 | -1,
  duration: number,
): number | null {
  const beat = beatOf(analysis);
  const beats = 4 * bars * direction;
  const k = Math.floor((position - analysis.downbeat) / beat + GRID_EPSILON);
  const offset = position - (analysis.downbeat + k * beat);
  const target = analysis.downbeat + (k + beats) * beat + offset;
  return target < 0 || target >= duration ? null : target;
}

/** The other deck's tempo as heard: its analysis tempo × its rate; 0 without analysis. */
export const masterTempo = (other: DeckSnapshot) => (other.analysis?.bpm ?? 0) * other.rate;

/** Sync can match a deck analysed at `bpm` to `other`. */
export function canSync(bpm: number | undefined, other: DeckSnapshot): boolean {
  const master = masterTempo(other);
  return (bpm ?? 0) > 0 && master > 0 && Math.abs(master - bpm!) <= SYNC_RANGE;
}

/** The other deck's last downbeat at or before `position`. */
function lastDownbeat(analysis: TrackAnalysis, position: number): number {
  const bar = 240 / analysis.bpm;
  const downbeats = analysis.downbeats;
  if (downbeats?.length) {
    if (downbeats[0] > position) return downbeats[0] - bar;
    let last = downbeats[0];
    for (const time of downbeats) {
      if (time > position) break;
      last = time;
    }
    return last;
  }
  return analysis.downbeat + Math.floor((position - analysis.downbeat) / bar) * bar;
}

/** What sync does to a deck. */
export interface SyncPlan {
  rate: number;
  position: number;
}

/**
 * Sync at audio time `at`: the rate that plays the track at the other deck's tempo, and
 * the position nearest `position` (this deck's playhead at `at`) that sits as far into its
 * bar as the other deck's playhead then sits into its own. Null when the tempi are more
 * than 12 BPM apart or either deck has no tempo.
 */
export function syncPlan(
  analysis: TrackAnalysis,
  position: number,
  duration: number,
  loop: DeckLoop | null,
  other: DeckSnapshot,
  at: number,
): SyncPlan | null {
  if (!other.analysis || !canSync(analysis.bpm, other)) return null;
  const rate = settleRate(masterTempo(other) / analysis.bpm);
  const elapsed = other.playing ? Math.max(0, at - other.clock) * other.rate : 0;
  const otherPosition = foldIntoLoop(other.time + elapsed, other.loop);
  const otherBar = 240 / other.analysis.bpm;
  const phase =
    (Math.max(0, otherPosition - lastDownbeat(other.analysis, otherPosition)) / otherBar) % 1;
  const bar = 240 / analysis.bpm;
  const intoBar = positiveMod(position - analysis.downbeat, bar);
  const correction = positiveMod(phase * bar - intoBar + bar / 2, bar) - bar / 2;
  // Where the nearest such place lies outside the track (a sync just after a start from
  // 0, or near the end), the same place a bar away keeps the bars lined up.
  const nearest = position + correction;
  const inTrack =
    nearest < 0 ? nearest + bar : nearest > duration - END_MARGIN ? nearest - bar : nearest;
  const aligned = Math.min(Math.max(inTrack, 0), duration - END_MARGIN);
  return { rate, position: loop ? wrapIntoLoop(aligned, loop) : aligned };
}
