// Loading a track onto a stopped deck: reset it, decode the file and hand the audio to the
// deck and its keylock player. The analysis that follows (quick grid, native and worker
// grids, key and loudness) builds on this sequence; until it does, a loaded deck has no
// analysis and rests at "IDLE".
import { decodeTrack } from '../bridge/decodeTrack';
import type { DeckContext, DeckEngine } from './DeckEngine';
import type { TrackSource } from './deckTypes';

/** Long enough for the reset ("DECODING") to be drawn before decoding takes the thread. */
const RESET_PAINT_MS = 30;

/** Native decoding for crate tracks, falling back to the web view's own decoder. */
async function decode(context: DeckContext, file: File, source?: TrackSource) {
  if (source) {
    try {
      return await decodeTrack(context, source.crateName, source.track);
    } catch {
      // The page decodes the bytes itself.
    }
  }
  return context.decodeAudioData(await file.arrayBuffer());
}

/**
 * Loads `file` (with its crate `source` when it has one) onto `deck`. Does nothing while
 * the deck plays or has no context. Never rejects: a failure shows "ANALYSIS FAILED".
 */
export async function loadTrack(
  deck: DeckEngine,
  file: File,
  source: TrackSource | undefined,
  tempoFactor: number,
): Promise<void> {
  const context = deck.context;
  const load = deck.beginLoad(file.name, tempoFactor);
  if (load === null || !context) return;
  try {
    await new Promise((resolve) => setTimeout(resolve, RESET_PAINT_MS));
    const buffer = await decode(context, file, source);
    deck.setBuffer(load, buffer, file.name);
    deck.setStatus(load, 'IDLE');
  } catch (error) {
    console.warn(`Could not load ${file.name}`, error);
    deck.setStatus(load, 'ANALYSIS FAILED');
  }
}
