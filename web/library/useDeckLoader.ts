// Sends the selected track to a deck: its bytes are read from the crate and handed to the
// console root as a file, unless the deck plays. A later load of the same deck supersedes
// an earlier one still reading, so a slow read never lands over a newer choice. The deck's
// decode starts beside the read, not after it.
import { useCallback, useRef } from 'react';
import { flushSync } from 'react-dom';
import { readTrack } from '../bridge/NativeBridge';
import { errorText } from '../bridge/errorText';
import type { DeckId, TrackSource } from '../decks/deckTypes';
import { dropEarlyDecode, startEarlyDecode } from '../decks/earlyDecode';

export interface DeckLoaderOptions {
  /** The decks' audio context: with it, the decode starts at once. */
  context?: BaseAudioContext | null;
  deckPlaying: Readonly<Record<DeckId, boolean>>;
  onLoad(deck: DeckId, file: File, source?: TrackSource): void;
  setStatus(status: string): void;
}

/** Loads `track` of `crateName` into `deck`; never rejects. */
export function useDeckLoader({ context, deckPlaying, onLoad, setStatus }: DeckLoaderOptions) {
  const current = useRef({ context, deckPlaying, onLoad });
  current.current = { context, deckPlaying, onLoad };
  const latest = useRef<Record<DeckId, number>>({ A: 0, B: 0 });

  return useCallback(
    async (deck: DeckId, crateName: string, track: string) => {
      const refuse = () => setStatus(`PAUSE DECK ${deck}`);
      if (current.current.deckPlaying[deck]) return refuse();
      const request = ++latest.current[deck];
      setStatus('LOADING');
      const audio = current.current.context;
      if (audio) startEarlyDecode(deck, audio, { crateName, track });
      else dropEarlyDecode(deck);
      let bytes: Uint8Array;
      try {
        bytes = await readTrack(crateName, track);
      } catch (error) {
        if (request === latest.current[deck]) {
          dropEarlyDecode(deck);
          setStatus(`LOAD FAILED · ${errorText(error)}`);
        }
        return;
      }
      if (request !== latest.current[deck]) return;
      // The deck may have started while the bytes were read.
      if (current.current.deckPlaying[deck]) {
        dropEarlyDecode(deck);
        return refuse();
      }
      const file = new File([bytes as Uint8Array<ArrayBuffer>], track, {
        type: 'audio/mpeg',
        lastModified: 0,
      });
      // Rendered at once: outside an event, React would take the request a task or more
      // later, and the load is on the clock.
      flushSync(() => current.current.onLoad(deck, file, { crateName, track }));
      setStatus(`LOADED ${deck}`);
    },
    [setStatus],
  );
}
