// A track's key in the per-track store: detected once, or set by hand in the library.
import { readItem, removeItem, writeItem } from '../storage/pageStorage';
import { detectKey } from './keyDetection';
import { announceTrackStoreChange } from './trackStore';

export const trackKeyStorageKey = (name: string) => `corvalane-track-key:${name}`;

const CAMELOT_FORM = /^(?:[1-9]|1[0-2])[AB]$/u;

/**
 * The stored Camelot code, or "" when the name is empty or nothing is stored. A stored
 * value that is no Camelot code is dropped, so the key is detected again.
 */
export function storedKey(name: string): string {
  if (!name) return '';
  const code = readItem(trackKeyStorageKey(name));
  if (code === null) return '';
  if (CAMELOT_FORM.test(code)) return code;
  removeItem(trackKeyStorageKey(name));
  return '';
}

/** Detects and stores the key when none is stored; never rejects. */
export async function ensureTrackKey(name: string, buffer: AudioBuffer): Promise<void> {
  try {
    if (storedKey(name)) return;
    const code = await detectKey(buffer);
    if (!code) return;
    writeItem(trackKeyStorageKey(name), code);
    announceTrackStoreChange();
  } catch {
    // Detection failures are silent: the track simply has no key yet.
  }
}
