// Fills in missing keys and loudness for the active crate while the library is open: one
// track at a time, never while a deck plays, so reading and decoding stay out of the way of
// playback. Every failure skips the track without a word.
import { useEffect, useRef } from 'react';
import { trackLoudness } from '../analysis/loudness';
import { ensureTrackKey, storedKey } from '../analysis/trackKey';
import type { CrateInfo } from '../bridge/types';
import type { DeckId } from '../decks/deckTypes';
import { readDecoded } from './readDecoded';

/** How often a scan waiting for the decks to stop looks again (ms). */
export const SCAN_WAIT_MS = 1000;

export interface KeyScanOptions {
  /** The browser is active and no batch analysis runs. */
  enabled: boolean;
  /** A new value starts a new scan, for keys cleared meanwhile. */
  round?: number;
  crate: CrateInfo | undefined;
  context: BaseAudioContext | null;
  deckPlaying: Readonly<Record<DeckId, boolean>>;
}

const pause = (ms: number) => new Promise((resolve) => window.setTimeout(resolve, ms));

export function useBackgroundKeyScan({
  enabled,
  round = 0,
  crate,
  context,
  deckPlaying,
}: KeyScanOptions) {
  const playing = useRef(deckPlaying);
  playing.current = deckPlaying;
  const tracks = useRef(crate?.tracks ?? []);
  tracks.current = crate?.tracks ?? [];
  const crateName = crate?.name;

  useEffect(() => {
    if (!enabled || crateName === undefined || !context) return;
    let stopped = false;
    const scan = async () => {
      // The tracks as listed when the scan starts; a new scan picks up later changes.
      for (const track of tracks.current.filter((name) => !storedKey(name))) {
        while (!stopped && (playing.current.A || playing.current.B)) await pause(SCAN_WAIT_MS);
        if (stopped) return;
        try {
          const buffer = await readDecoded(context, crateName, track);
          if (stopped) return;
          await ensureTrackKey(track, buffer);
          if (stopped) return;
          await trackLoudness(track, buffer);
        } catch {
          // Unreadable or undecodable: the track keeps no key until it is loaded.
        }
      }
    };
    void scan();
    return () => {
      stopped = true;
    };
  }, [enabled, round, crateName, context]);
}
