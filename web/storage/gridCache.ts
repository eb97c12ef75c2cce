// Cached worker grids are the only large per-track values (a six-minute track's grid is
// about 17,500 characters), so they share a bounded budget and leave least recently used
// first: tempo, key and loudness of 10,000 tracks then still fit beside them. The order of
// use is kept in storage itself so that it survives restarts.
import { storedKeys, storedText, tryStore, unstore } from './storageArea';

/** Every key of a cached worker grid starts so (see workerGridCacheKey). */
export const GRID_CACHE_PREFIX = 'corvalane-essentia:v6-multiband-bars:';
/** Where the order of use is kept: [key, characters] pairs, least recently used first. */
export const GRID_RECENCY_KEY = 'corvalane-grid-recency';
/**
 * Characters all cached grids may take together: about 85 six-minute grids. The rest of
 * the web view's ~5.2 million is left to the small per-track values (about 300 characters
 * a track, so 10,000 tracks take ~3 million).
 */
export const GRID_BUDGET_CHARS = 1_500_000;

export const isGridKey = (key: string) => key.startsWith(GRID_CACHE_PREFIX);

type Entry = [key: string, chars: number];

let order: Entry[] | null = null;

function readOrder(): Entry[] {
  let stored: unknown = null;
  try {
    stored = JSON.parse(storedText(GRID_RECENCY_KEY) ?? 'null');
  } catch {
    // A damaged order is rebuilt from the keys.
  }
  const present = new Set(storedKeys().filter(isGridKey));
  const entries: Entry[] = [];
  const listed = new Set<string>();
  if (Array.isArray(stored)) {
    for (const item of stored as unknown[]) {
      if (!Array.isArray(item) || typeof item[0] !== 'string' || typeof item[1] !== 'number')
        continue;
      const key = item[0];
      if (!present.has(key) || listed.has(key)) continue;
      listed.add(key);
      entries.push([key, item[1]]);
    }
  }
  // Grids the order does not know (written before it was kept) count as the oldest.
  const unknown = [...present]
    .filter((key) => !listed.has(key))
    .map((key): Entry => [key, key.length + (storedText(key)?.length ?? 0)]);
  return [...unknown, ...entries];
}

function entries(): Entry[] {
  order ??= readOrder();
  return order;
}

function saveOrder(): void {
  // A refused write only loses the order of use, never a grid.
  tryStore(GRID_RECENCY_KEY, JSON.stringify(entries()));
}

const usedChars = () => entries().reduce((sum, [, chars]) => sum + chars, 0);

/** Marks the grid under `key` as just used. */
export function touchGrid(key: string): void {
  const list = entries();
  const at = list.findIndex(([listed]) => listed === key);
  if (at < 0 || at === list.length - 1) return;
  list.push(...list.splice(at, 1));
  saveOrder();
}

/**
 * Records a grid about to be stored under `key` and returns the keys of the older grids
 * that must leave to keep within the budget.
 */
export function admitGrid(key: string, chars: number): string[] {
  const list = entries();
  const at = list.findIndex(([listed]) => listed === key);
  if (at >= 0) list.splice(at, 1);
  list.push([key, chars]);
  let total = usedChars();
  const leaving: string[] = [];
  while (total > GRID_BUDGET_CHARS && list.length > 1) {
    const [oldest, size] = list.shift()!;
    leaving.push(oldest);
    total -= size;
  }
  saveOrder();
  return leaving;
}

export function forgetGrid(key: string): void {
  const list = entries();
  const at = list.findIndex(([listed]) => listed === key);
  if (at < 0) return;
  list.splice(at, 1);
  saveOrder();
}

/** Drops the least recently used grid from storage; false when none is left. */
export function evictOldestGrid(): boolean {
  const oldest = entries().shift();
  if (!oldest) return false;
  unstore(oldest[0]);
  saveOrder();
  return true;
}

/** Forgets what was read from storage (tests start from a fresh storage). */
export function resetGridOrder(): void {
  order = null;
}
