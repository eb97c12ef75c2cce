// The worker's grid: Essentia's tempo (or the page's reference when Essentia's is out of
// range), a straight grid through the median of Essentia's beats, moved onto the kicks, with
// bar one chosen by accent and change of sound. Runs inside the analysis worker only.
import type { RhythmResult } from '../workerProtocol';
import { RATE, bandEnergies, onsetCurve } from './bandOnsets';
import { barPhase, kickPhase } from './gridPhase';

/** Essentia's tempo range (BPM), as the extractor is asked for it. */
export const ESSENTIA_MIN_BPM = 70;
export const ESSENTIA_MAX_BPM = 208;
/** Reference tempo when the page gives none, and its bounds (BPM). */
const DEFAULT_REFERENCE = 125;
const MIN_REFERENCE = 70;
const MAX_REFERENCE = 180;
/** A tempo this close (BPM) to a whole number is taken as that number. */
const SNAP_BPM = 0.35;
/** Fewer beats than this are no grid. */
const MIN_BEATS = 8;

export const UNSTABLE_GRID = 'Essentia could not establish a stable beat grid';

/** What Essentia's rhythm extractor found. */
export interface EssentiaRhythm {
  /** Finite tick times (s). */
  ticks: number[];
  /** 0 when it gave no number. */
  bpm: number;
}

const clamp = (x: number, low: number, high: number) => Math.min(high, Math.max(low, x));

/** The grid's tempo: Essentia's when in range, else the reference; snapped to whole numbers. */
export function gridTempo(
  rawBpm: number,
  referenceBpm: unknown,
): { bpm: number; trusted: boolean } {
  const reference = Number(referenceBpm);
  const fallback = clamp(reference || DEFAULT_REFERENCE, MIN_REFERENCE, MAX_REFERENCE);
  const trusted = rawBpm >= ESSENTIA_MIN_BPM && rawBpm <= ESSENTIA_MAX_BPM;
  const chosen = trusted ? rawBpm : fallback;
  const whole = Math.round(chosen);
  return { bpm: Math.abs(chosen - whole) <= SNAP_BPM ? whole : chosen, trusted };
}

/** First beat plus the median residual of the beats against a straight grid from it. */
function libraryAnchor(beats: number[], beat: number): number {
  const residuals = beats.map((time, k) => time - (beats[0] + k * beat)).sort((a, b) => a - b);
  return beats[0] + residuals[Math.floor(residuals.length / 2)];
}

/** Throws UNSTABLE_GRID when Essentia found no tempo or fewer than eight beats. */
export function rhythmGrid(
  samples: Float32Array,
  essentia: EssentiaRhythm,
  requestDuration: number,
  referenceBpm: unknown,
): RhythmResult {
  if (essentia.bpm === 0 || essentia.ticks.length < MIN_BEATS) throw new Error(UNSTABLE_GRID);
  const analysedSeconds = samples.length / RATE;
  const { bpm, trusted } = gridTempo(essentia.bpm, referenceBpm);
  const beat = 60 / bpm;
  const detected = trusted
    ? essentia.ticks
    : Array.from(
        { length: Math.max(MIN_BEATS, Math.floor(analysedSeconds / beat)) },
        (_, k) => k * beat,
      );
  const anchorBefore = libraryAnchor(detected, beat);
  const duration = Math.max(analysedSeconds, Number(requestDuration) || 0);

  const energies = bandEnergies(samples);
  const onsets = {
    low: onsetCurve(energies.low),
    mid: onsetCurve(energies.mid),
    high: onsetCurve(energies.high),
    full: onsetCurve(energies.full),
  };
  const kick = kickPhase(onsets.low, anchorBefore, beat, analysedSeconds);
  const anchor = anchorBefore + kick.offset;
  const bar = barPhase(onsets, energies.full, anchor, beat, analysedSeconds);

  const beats: number[] = [];
  const downbeats: number[] = [];
  for (let k = Math.ceil(-anchor / beat); ; k++) {
    const point = anchor + k * beat;
    if (point > duration) break;
    if (point < 0) continue;
    beats.push(point);
    if ((((k - bar.barPhase) % 4) + 4) % 4 === 0) downbeats.push(point);
  }
  return {
    beats,
    downbeats,
    bpm,
    kickConfidence: kick.kickConfidence,
    barConfidence: bar.barConfidence,
    gridOffset: anchor - anchorBefore,
    engine: 'ESSENTIA',
  };
}
