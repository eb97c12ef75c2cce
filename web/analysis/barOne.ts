// The bar one a user set by hand: the beat stored for a track re-counts the downbeats of
// any grid that still has a beat there.
import { readItem } from '../storage/pageStorage';
import { isDownbeatIndex, nearestIndex } from './trackAnalysis';

/** A stored bar one further than this (s) from every beat belongs to another grid. */
const BAR_ONE_TOLERANCE = 0.07;

export const barOneStorageKey = (name: string) => `corvalane-bar-one:${name}`;

interface Grid {
  beats: number[];
  downbeats: number[];
}

/** The grid with its downbeats re-counted from the stored bar one, when that applies. */
export function applyBarOne<T extends Grid>(grid: T, name: string): T {
  const text = readItem(barOneStorageKey(name));
  const stored = text === null ? NaN : Number(text);
  if (!Number.isFinite(stored) || grid.beats.length === 0) return grid;
  const i = nearestIndex(grid.beats, stored);
  if (Math.abs(grid.beats[i] - stored) > BAR_ONE_TOLERANCE) return grid;
  return { ...grid, downbeats: grid.beats.filter((_, j) => isDownbeatIndex(j, i)) };
}
