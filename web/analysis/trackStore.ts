// Per-track results in the page's local storage, keyed by the track's file name exactly as
// the crate lists it, so that tempo, key, loudness and bar one survive restarts and show in
// the library before a track is ever loaded.
import { itemKeys, readItem, removeItem, writeItem } from '../storage/pageStorage';
import { isValidBpm } from './trackAnalysis';

/** Window event sent when a stored tempo or key was written; listeners re-read storage. */
export const TRACK_STORE_EVENT = 'corvalane-bpm';

/** Engine texts stored beside a tempo. */
export type StoredEngine = 'METER_LINE' | 'ESSENTIA';

export const trackBpmStorageKey = (name: string) => `corvalane-track-bpm:${name}`;
export const trackBpmEngineStorageKey = (name: string) => `corvalane-track-bpm-engine:${name}`;
export const trackLufsStorageKey = (name: string) => `corvalane-track-lufs:${name}`;

/** A worker grid's cache entry; size and lastModified are 0 for crate tracks. */
export const workerGridCacheKey = (name: string, size: number, lastModified: number) =>
  `corvalane-essentia:v6-multiband-bars:${name}:${size}:${lastModified}`;

/** Worker grids of an earlier format; read only for their tempo. */
const LEGACY_GRID_PREFIX = 'corvalane-essentia:v5-stable-kick-grid:';

export const announceTrackStoreChange = () => window.dispatchEvent(new Event(TRACK_STORE_EVENT));

/** Tempo as stored: rounded to 0.1, written as the shortest decimal text. */
export const roundBpm = (bpm: number) => Math.round(bpm * 10) / 10;

/**
 * Moves every per-track key of a renamed track. A key belongs to the track when it ends with
 * ":" + name or holds ":" + name + ":"; a key of "xa.mp3" is not one of "a.mp3".
 */
export function moveTrackStorage(oldName: string, newName: string): void {
  // Moving a key onto itself would remove it.
  if (oldName === newName) return;
  const ending = `:${oldName}`;
  const inner = `:${oldName}:`;
  for (const key of itemKeys()) {
    if (!key.startsWith('corvalane-')) continue;
    let moved: string;
    if (key.endsWith(ending)) moved = `${key.slice(0, -ending.length)}:${newName}`;
    else if (key.includes(inner)) moved = key.replace(inner, `:${newName}:`);
    else continue;
    writeItem(moved, readItem(key) ?? '');
    removeItem(key);
  }
}

/** Names whose legacy grids were already looked through since the page loaded. */
const legacyGridScanned = new Set<string>();

/** Tempo from a worker grid of an earlier format, or 0. */
function legacyBpm(name: string): number {
  const prefix = `${LEGACY_GRID_PREFIX}${name}:`;
  for (const key of itemKeys()) {
    if (!key.startsWith(prefix)) continue;
    try {
      const bpm = (JSON.parse(readItem(key) ?? '') as { bpm?: unknown } | null)?.bpm;
      if (isValidBpm(bpm)) return bpm;
    } catch {
      // A damaged entry is skipped.
    }
  }
  return 0;
}

/** The library's tempo for a track, or 0 when none is known. */
export function lookupTrackBpm(name: string): number {
  const text = readItem(trackBpmStorageKey(name));
  const stored = text === null ? 0 : Number(text);
  if (isValidBpm(stored)) return stored;
  // Anything else stored is a bad record, a text that is no number included.
  if (text !== null) {
    removeItem(trackBpmStorageKey(name));
    removeItem(trackBpmEngineStorageKey(name));
  }
  if (legacyGridScanned.has(name)) return 0;
  legacyGridScanned.add(name);
  const bpm = legacyBpm(name);
  if (bpm === 0) return 0;
  const rounded = roundBpm(bpm);
  writeItem(trackBpmStorageKey(name), String(rounded));
  return rounded;
}
