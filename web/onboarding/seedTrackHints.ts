// Tempo and key known before a track is ever analysed (the learning tracks, the starter
// crates' manifest) go into the per-track store, so the library shows them at once.
import { readItem, writeItem } from '../storage/pageStorage';
import type { StarterTrack } from '../bridge/types';
import { toCamelot } from '../analysis/camelot';
import { isValidBpm } from '../analysis/trackAnalysis';
import { trackKeyStorageKey } from '../analysis/trackKey';
import { announceTrackStoreChange, roundBpm, trackBpmStorageKey } from '../analysis/trackStore';

/** Stores each track's tempo and key where none is stored yet; never overwrites either. */
export function seedTrackHints(tracks: readonly StarterTrack[]): void {
  for (const { file, bpm, key } of tracks) {
    if (!readItem(trackBpmStorageKey(file)) && isValidBpm(bpm)) {
      writeItem(trackBpmStorageKey(file), String(roundBpm(bpm)));
    }
    // "A minor": the note, a space, the scale.
    const [note = '', scale = ''] = key.split(' ');
    const code = note && scale ? toCamelot(note, scale) : null;
    if (code && !readItem(trackKeyStorageKey(file))) {
      writeItem(trackKeyStorageKey(file), code);
    }
  }
  announceTrackStoreChange();
}
