// The full grids a deck shows over its quick analysis: the native grid, a worker grid from
// storage or a fresh one, with the status each shows and the per-track writes each makes.
import { readItem, removeItem, writeItem } from '../storage/pageStorage';
import { applyBarOne } from '../analysis/barOne';
import { isBeatList, isFiniteNumber } from '../analysis/gridCheck';
import {
  announceTrackStoreChange,
  roundBpm,
  trackBpmEngineStorageKey,
  trackBpmStorageKey,
  type StoredEngine,
} from '../analysis/trackStore';
import {
  isValidBpm,
  type BeatGrid,
  type CachedGrid,
  type TrackAnalysis,
} from '../analysis/trackAnalysis';

/** What the quick analysis adds that a full grid does not: the overview and the onsets. */
export type Overview = Pick<TrackAnalysis, 'peak' | 'energy' | 'waveform' | 'bands' | 'transients'>;

/** A record for a grid that lands before the quick analysis: no overview yet. */
export const bareAnalysis = (duration: number): TrackAnalysis => ({
  bpm: 0,
  duration,
  peak: 0,
  energy: '—',
  waveform: [],
  bands: { low: [], mid: [], high: [] },
  transients: [],
  confidence: 0,
  downbeat: 0,
  engine: 'FAST',
});

export const overviewOf = ({
  peak,
  energy,
  waveform,
  bands,
  transients,
}: TrackAnalysis): Overview => ({
  peak,
  energy,
  waveform,
  bands,
  transients,
});

const percent = (share: number | undefined) => Math.round((share ?? 0) * 100);

/** Stores a usable tempo for the library (rounded to 0.1) and tells it. */
export function storeTempo(name: string, bpm: number): void {
  if (!isValidBpm(bpm)) return;
  writeItem(trackBpmStorageKey(name), String(roundBpm(bpm)));
  announceTrackStoreChange();
}

export const storeEngine = (name: string, engine: StoredEngine) =>
  writeItem(trackBpmEngineStorageKey(name), engine);

export function nativeAnalysis(base: TrackAnalysis, grid: BeatGrid): TrackAnalysis {
  return {
    ...base,
    bpm: grid.bpm,
    beats: grid.beats,
    downbeats: grid.downbeats,
    barConfidence: grid.barConfidence,
    downbeat: grid.downbeats[0] ?? base.downbeat,
    confidence: 99,
    engine: 'METER LINE',
  };
}

export const nativeStatus = (grid: BeatGrid) => `METER LINE · BAR ${percent(grid.barConfidence)}`;

export const workerStatus = (grid: Partial<CachedGrid>) =>
  `KICK ${percent(grid.kickConfidence)} · BAR ${percent(grid.barConfidence)}`;

/**
 * A worker grid over `base`, after the track's hand-set bar one. A stored grid whose first
 * downbeat lies at exactly 0 s keeps the quick downbeat.
 */
export function workerAnalysis(
  base: TrackAnalysis,
  grid: CachedGrid,
  name: string,
  fromStorage: boolean,
): TrackAnalysis {
  const shifted = applyBarOne(grid, name);
  const first = shifted.downbeats[0];
  const keepQuick = first === undefined || (fromStorage && first === 0);
  return {
    ...base,
    ...shifted,
    bpm: roundBpm(shifted.bpm),
    downbeat: keepQuick ? base.downbeat : first,
    confidence: 99,
    engine: 'ESSENTIA',
  };
}

/**
 * A worker answer's grid, or null when its tempo is unusable or its beats or downbeats are
 * missing, out of order, not finite or beyond the bound.
 */
export function usableWorkerGrid(value: unknown): CachedGrid | null {
  if (typeof value !== 'object' || value === null) return null;
  const grid = value as Partial<Record<keyof CachedGrid, unknown>>;
  const { beats, downbeats } = grid;
  if (!isValidBpm(grid.bpm) || !isBeatList(beats) || !isBeatList(downbeats)) return null;
  const share = (x: unknown) => (isFiniteNumber(x) ? x : 0);
  return {
    bpm: grid.bpm,
    beats,
    downbeats,
    kickConfidence: share(grid.kickConfidence),
    barConfidence: share(grid.barConfidence),
    gridOffset: share(grid.gridOffset),
  };
}

/**
 * The worker grid stored under `key`, or null. A stored value that is not JSON or not a
 * usable grid is removed with the track's tempo and engine, so the worker runs again.
 */
export function takeCachedGrid(key: string, name: string): CachedGrid | null {
  const text = readItem(key);
  if (text === null) return null;
  let grid: CachedGrid | null = null;
  try {
    grid = usableWorkerGrid(JSON.parse(text));
  } catch {
    // Not JSON: as unusable as a grid with a bad tempo.
  }
  if (grid) return grid;
  removeItem(key);
  removeItem(trackBpmStorageKey(name));
  removeItem(trackBpmEngineStorageKey(name));
  return null;
}
