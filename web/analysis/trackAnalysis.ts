// The analysis record a deck holds and publishes, and the grid records it is completed from.
// Times are seconds from the start of the track; tempi are beats per minute.

export type Energy = 'HIGH' | 'MED' | 'LOW' | '—';

export type AnalysisEngine = 'FAST' | 'METER LINE' | 'ESSENTIA';

export interface WaveformBands {
  low: number[];
  mid: number[];
  high: number[];
}

export interface TrackAnalysis {
  /** Quick tempo rounded to 0.1; the native tempo as delivered; the worker's rounded to 0.1. */
  bpm: number;
  duration: number;
  /** Largest absolute sample of the channel mean. */
  peak: number;
  /** "—" when only the tempo was estimated. */
  energy: Energy;
  /** Overview of peak amplitudes, 0..1; empty when only the tempo was estimated. */
  waveform: number[];
  bands: WaveformBands;
  /** Onset times in the low band. */
  transients: number[];
  /** 0..99: the quick tempo's confidence, 99 once a full grid is applied. */
  confidence: number;
  /** First downbeat. */
  downbeat: number;
  engine: AnalysisEngine;
  /** Ascending beat times; only after a full grid. */
  beats?: number[];
  /** Every fourth beat; only after a full grid. */
  downbeats?: number[];
  barConfidence?: number;
  kickConfidence?: number;
  gridOffset?: number;
}

/** A native grid as the page uses it. */
export interface BeatGrid {
  bpm: number;
  beats: number[];
  downbeats: number[];
  barConfidence: number;
}

/** A worker grid as stored (JSON in this member order). */
export interface CachedGrid {
  bpm: number;
  beats: number[];
  downbeats: number[];
  kickConfidence: number;
  barConfidence: number;
  gridOffset: number;
}

/** Slowest and fastest usable tempo. */
const MIN_BPM = 55;
const MAX_BPM = 220;

export const isValidBpm = (x: unknown): x is number =>
  typeof x === 'number' && Number.isFinite(x) && x >= MIN_BPM && x <= MAX_BPM;

/** Index of the value closest to x (the first on ties; 0 for an empty list). */
export function nearestIndex(values: readonly number[], x: number): number {
  let best = 0;
  for (let i = 1; i < values.length; i++) {
    if (Math.abs(values[i] - x) < Math.abs(values[best] - x)) best = i;
  }
  return best;
}

/** Beat k of a grid is a downbeat when k is barPhase modulo 4. */
export const isDownbeatIndex = (k: number, barPhase: number) =>
  (((k - barPhase) % 4) + 4) % 4 === 0;
