// The page's one way into local storage. Nothing here throws: a write the storage refuses
// first makes room by dropping the least recently used cached grids, and when that is not
// enough the value serves this session from memory, so the console goes on showing it and
// only a later start has to analyse the track again.
import {
  admitGrid,
  evictOldestGrid,
  forgetGrid,
  isGridKey,
  resetGridOrder,
  touchGrid,
} from './gridCache';
import { storedKeys, storedText, tryStore, unstore } from './storageArea';

export const STORAGE_FULL_NOTE =
  'Storage full: analyses of older tracks are recomputed when loaded';

/** Values the storage refused, kept for this session. */
const session = new Map<string, string>();
let noted = false;

function noteFull(): void {
  if (noted) return;
  noted = true;
  console.warn(STORAGE_FULL_NOTE);
}

export function readItem(key: string): string | null {
  const kept = session.get(key);
  if (kept !== undefined) return kept;
  const text = storedText(key);
  if (text !== null && isGridKey(key)) touchGrid(key);
  return text;
}

export function writeItem(key: string, value: string): void {
  const grid = isGridKey(key);
  const admit = () => admitGrid(key, key.length + value.length).forEach(unstore);
  if (grid) admit();
  let evicted = false;
  while (!tryStore(key, value)) {
    if (evictOldestGrid()) {
      evicted = true;
      continue;
    }
    // Still refused with no grid left to drop: this session keeps it.
    if (isGridKey(key)) forgetGrid(key);
    // A stale stored value must not come back once the memory is gone.
    unstore(key);
    session.set(key, value);
    noteFull();
    return;
  }
  session.delete(key);
  // Making room may have dropped this very grid from the order of use.
  if (grid && evicted) admit();
}

export function removeItem(key: string): void {
  session.delete(key);
  unstore(key);
  if (isGridKey(key)) forgetGrid(key);
}

/** Every key the page can read now: stored ones and those kept for this session. */
export function itemKeys(): string[] {
  const keys = new Set(storedKeys());
  for (const key of session.keys()) keys.add(key);
  return [...keys];
}

/** Back to a fresh start (for tests, which clear the storage between cases). */
export function resetPageStorage(): void {
  session.clear();
  noted = false;
  resetGridOrder();
}
