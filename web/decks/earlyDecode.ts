// A crate track's native decode, started when a deck is asked to load it: beside reading the
// file's bytes for the load request instead of after it, so a load costs about the decode.
// One per deck; the load takes it by its source, and a newer request for the deck drops it.
import { decodeTrack, type DecodeContext, type DecodedTrack } from '../bridge/decodeTrack';
import type { DeckId, TrackSource } from './deckTypes';

interface EarlyDecode {
  key: string;
  decoding: Promise<DecodedTrack>;
}

const byDeck = new Map<DeckId, EarlyDecode>();

const keyOf = (source: TrackSource, sampleRate: number) =>
  JSON.stringify([source.crateName, source.track, sampleRate]);

/** Starts decoding `source` for `deck` (replacing the deck's earlier one, if any). */
export function startEarlyDecode(deck: DeckId, context: DecodeContext, source: TrackSource): void {
  const decoding = decodeTrack(context, source.crateName, source.track);
  // A failure is the load's to report (it decodes again); here it is only kept.
  decoding.catch(() => undefined);
  byDeck.set(deck, { key: keyOf(source, context.sampleRate), decoding });
}

/** Lets go of the deck's early decode: its load was refused or superseded. */
export function dropEarlyDecode(deck: DeckId): void {
  byDeck.delete(deck);
}

/** The early decode of `source` at `sampleRate`, taken (a second take gets null). */
export function takeEarlyDecode(
  source: TrackSource,
  sampleRate: number,
): Promise<DecodedTrack> | null {
  const key = keyOf(source, sampleRate);
  for (const [deck, early] of byDeck) {
    if (early.key !== key) continue;
    byDeck.delete(deck);
    return early.decoding;
  }
  return null;
}
