// Reach into the decks for the end-to-end tests and benchmarks, which drive the real
// application through WebDriver. Installed only while WebDriver drives the page (the
// console's --automation runs), so it is never there for a user.
import { useEffect } from 'react';
import { readTrack } from '../bridge/NativeBridge';
import type { DeckEngine } from './DeckEngine';
import type { DeckId, DeckSnapshot, TrackAnalysis, TrackSource } from './deckTypes';

export interface DeckProbe {
  /** The snapshot the deck would publish now, and the one it last published. */
  snapshot(): DeckSnapshot;
  published(): DeckSnapshot | null;
  state(): { status: string; loaded: boolean; keylock: boolean; duration: number };
  /** A tempo factor as the console would hand it (the console's own needs an analysis). */
  setTempoFactor(factor: number): void;
  /** A known grid for a generated track, as the load sequence would supply one. */
  setAnalysis(analysis: TrackAnalysis, status: string): void;
  context(): BaseAudioContext | null;
  /** The keylock node's port, where the worklet reports when a started voice sounds. */
  keylockPort(): MessagePort | null;
  /** Calls `listener` after every change of the deck; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export interface DeckProbes {
  A?: DeckProbe;
  B?: DeckProbe;
  /** Reads a crate track and loads it as the library browser does. */
  load?(deck: DeckId, crateName: string, track: string): Promise<void>;
}

declare global {
  interface Window {
    __corvalaneDecks?: DeckProbes;
  }
}

const automated = () => typeof navigator !== 'undefined' && navigator.webdriver === true;

function probes(): DeckProbes {
  window.__corvalaneDecks ??= {};
  return window.__corvalaneDecks;
}

/** Offers a deck's probe under automation. */
export function useDeckProbe(id: DeckId, engine: DeckEngine): void {
  useEffect(() => {
    if (!automated()) return;
    probes()[id] = {
      snapshot: () => engine.snapshot(),
      published: () => engine.published,
      state: () => ({
        status: engine.status,
        loaded: engine.buffer !== null,
        keylock: engine.keylock,
        duration: engine.duration,
      }),
      setTempoFactor: (factor) => engine.applyTempoFactor(factor),
      // A grid handed in by a test stands: the load's own analysis no longer lands over it.
      setAnalysis: (analysis, status) => {
        engine.supersedeLoad();
        engine.setAnalysis(analysis, status);
      },
      context: () => engine.context as BaseAudioContext | null,
      keylockPort: () => engine.player?.node.port ?? null,
      subscribe: (listener) => engine.subscribe(listener),
    };
    return () => {
      delete probes()[id];
    };
  }, [id, engine]);
}

/** Offers the console's load path under automation: `read_track`, then a load request. */
export function useLoadProbe(
  loadIntoDeck: (deck: DeckId, file: File, source?: TrackSource) => void,
): void {
  useEffect(() => {
    if (!automated()) return;
    probes().load = async (deck, crateName, track) => {
      const bytes = await readTrack(crateName, track);
      const file = new File([bytes as Uint8Array<ArrayBuffer>], track, { lastModified: 0 });
      loadIntoDeck(deck, file, { crateName, track });
    };
    return () => {
      delete probes().load;
    };
  }, [loadIntoDeck]);
}
