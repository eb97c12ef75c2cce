// Grids come back from storage, from the native cache and from the worker: what is read is
// checked before a deck or the library relies on it, so a damaged record costs a fresh
// analysis instead of a frozen page.

/** Most beats a grid may hold: 220 BPM for more than seven hours. */
export const MAX_GRID_BEATS = 100_000;
/** Longest track (s) a native analysis may describe: as long as the grid bound allows. */
export const MAX_TRACK_SECONDS = 24 * 3600;

export const isFiniteNumber = (x: unknown): x is number =>
  typeof x === 'number' && Number.isFinite(x);

/** A non-empty list of finite times in strictly ascending order, within the bound. */
export function isBeatList(values: unknown): values is number[] {
  if (!Array.isArray(values) || values.length === 0 || values.length > MAX_GRID_BEATS) return false;
  let previous = -Infinity;
  for (const value of values as unknown[]) {
    if (!isFiniteNumber(value) || value <= previous) return false;
    previous = value;
  }
  return true;
}
