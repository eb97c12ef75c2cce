// The footer's coach line: the next useful move of a mix, from both decks' state.
import type { DeckId, DeckSnapshot } from '../decks/deckTypes';
import { EMPTY_TRACK } from '../decks/deckTypes';
import { DECK_KEYS } from '../shell/deckKeys';
import { shownLabel } from '../shell/platform';

/** BPM apart that count as different tempos. */
const SAME_TEMPO = 0.05;

const loaded = (deck: DeckSnapshot) => deck.analysis !== null && deck.track !== EMPTY_TRACK;

/**
 * Rules 8 and 9, with the decks locked and the crossfader on: bring O in until the
 * crossfader is past the middle towards it, then swap the bass and fade the other deck out.
 */
export function crossfaderHint(o: DeckId, mix: number): string {
  const p = o === 'A' ? 'B' : 'A';
  const short = o === 'B' ? mix < 60 : mix > 40;
  return short
    ? `Beats lined up. Slide the crossfader toward ${o} (${o === 'B' ? '→' : '←'}) to bring it in.`
    : `Turn down Deck ${p}’s LOW knob to swap the bass, then fade Deck ${p} out.`;
}

export function coachHint(
  a: DeckSnapshot,
  b: DeckSnapshot,
  phaseLocked: boolean,
  crossfaderOn: boolean,
  mix: number,
): string {
  const decks: Record<DeckId, DeckSnapshot> = { A: a, B: b };
  if (!loaded(a) && !loaded(b)) {
    return 'Start by loading a track: press Space, or click “Load a track” on a deck.';
  }
  if (!a.playing && !b.playing) {
    const x: DeckId = loaded(a) ? 'A' : 'B';
    return `Press ${DECK_KEYS[x].play} to play Deck ${x}.`;
  }
  const p: DeckId = a.playing ? 'A' : 'B';
  const o: DeckId = p === 'A' ? 'B' : 'A';
  const other = decks[o];
  if (!loaded(other))
    return `Deck ${p} is playing. Load a second track onto Deck ${o} to mix into.`;
  if (!other.playing && !other.synced) {
    return `Press ${shownLabel(DECK_KEYS[o].sync)} to match Deck ${o}’s tempo to Deck ${p}.`;
  }
  if (!other.playing) {
    return `Start Deck ${o} with ${DECK_KEYS[o].play} right as Deck ${p} reaches a big notch (bar one).`;
  }
  if (!phaseLocked) {
    const tempo = (deck: DeckSnapshot) => (deck.analysis ? deck.analysis.bpm * deck.rate : 0);
    return Math.abs(tempo(a) - tempo(b)) > SAME_TEMPO
      ? `The decks are at different tempos. Press ${shownLabel(DECK_KEYS[o].sync)} to sync Deck ${o} to Deck ${p}.`
      : 'Same tempo, but the beats are apart. Press Sync again to line them up.';
  }
  if (crossfaderOn) return crossfaderHint(o, mix);
  return `Beats lined up. Bring Deck ${o} in with its volume (${DECK_KEYS[o].volumeUp}), swap the bass, then lower Deck ${p} (${DECK_KEYS[p].volumeDown}).`;
}
