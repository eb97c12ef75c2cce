// A track's key in the per-track store: detected once, or set by hand in the library.
import { detectKey } from './keyDetection';
import { announceTrackStoreChange } from './trackStore';

export const trackKeyStorageKey = (name: string) => `corvalane-track-key:${name}`;

/** The stored Camelot code, or "" when the name is empty or nothing is stored. */
export const storedKey = (name: string) =>
  name ? (localStorage.getItem(trackKeyStorageKey(name)) ?? '') : '';

/** Detects and stores the key when none is stored; never rejects. */
export async function ensureTrackKey(name: string, buffer: AudioBuffer): Promise<void> {
  if (storedKey(name)) return;
  let code: string | null = null;
  try {
    code = await detectKey(buffer);
  } catch {
    // Detection failures are silent: the track simply has no key yet.
  }
  if (!code) return;
  localStorage.setItem(trackKeyStorageKey(name), code);
  announceTrackStoreChange();
}
