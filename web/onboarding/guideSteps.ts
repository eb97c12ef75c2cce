// The seven steps of the "Get started" card: what each asks for, written with the real
// deck keys, and when the decks and the mixer show it done.
import type { DeckId } from '../decks/deckTypes';
import { DECK_KEYS } from '../shell/deckKeys';

export const GUIDE_STEP_COUNT = 7;
/** A step shows at least this long before it can advance… */
export const STEP_MIN_SHOWN_MS = 1200;
/** …and its tick at least this long. */
export const STEP_DONE_PAUSE_MS = 600;
/** No key or pointer press for this long nudges the card… */
export const IDLE_NUDGE_MS = 14000;
/** …at most once in this long. */
export const NUDGE_GAP_MS = 25000;
/** The finished card closes itself after this long. */
export const FINISHED_CLOSE_MS = 6000;

export interface GuideDeckState {
  /** The deck has an analysis and a track. */
  loaded: boolean;
  playing: boolean;
  /** Equaliser low gain in dB. */
  low: number;
  /** The console's deck volume, 0..100. */
  volume: number;
}

export interface GuideInput {
  decks: Readonly<Record<DeckId, GuideDeckState>>;
  phaseLocked: boolean;
  crossfaderOn: boolean;
  /** Crossfader position 0..100; 0 is deck A. */
  mix: number;
}

/** A piece of a hint: plain text, or a key cap. */
export type HintPart = string | { key: string };

export interface GuideStep {
  title: string;
  hint: HintPart[];
}

const cap = (key: string): HintPart => ({ key });
export const otherDeck = (deck: DeckId): DeckId => (deck === 'A' ? 'B' : 'A');

/** "Artist - Tune.mp3" → "Tune": no last extension, nothing up to the first " - ". */
export function learnTitle(file: string): string {
  const dot = file.lastIndexOf('.');
  const stem = dot > 0 ? file.slice(0, dot) : file;
  const dash = stem.indexOf(' - ');
  return dash >= 0 ? stem.slice(dash + 3) : stem;
}

const pick = (file: string | undefined, fallback: string) =>
  file === undefined ? fallback : `“${learnTitle(file)}” from Learn`;

/** Step `index` (0..6) for `first`, the deck loaded first ("A" until one is). */
export function guideStep(
  index: number,
  first: DeckId,
  learnFiles: readonly string[],
  crossfaderOn: boolean,
): GuideStep {
  const other = otherDeck(first);
  const mine = DECK_KEYS[first];
  const theirs = DECK_KEYS[other];
  switch (index) {
    case 0:
      return {
        title: 'Load a track',
        hint: [
          'Press ',
          cap('SPACE'),
          `, pick ${pick(learnFiles[0], 'a track')}, then press `,
          cap('1'),
          '.',
        ],
      };
    case 1:
      return { title: `Play Deck ${first}`, hint: ['Press ', cap(mine.play), '.'] };
    case 2:
      return {
        title: 'Load the second track',
        hint: [
          'Press ',
          cap('SPACE'),
          `, pick ${pick(learnFiles[1], 'another track')}, then press `,
          cap(other === 'B' ? '2' : '1'),
          '.',
        ],
      };
    case 3:
      return {
        title: `Sync Deck ${other} and start it`,
        hint: [
          'Press ',
          cap(theirs.sync),
          ' to match the beat, then ',
          cap(theirs.play),
          ' right on a big notch. It starts silent, so only you know.',
        ],
      };
    case 4:
      return {
        title: `Bring Deck ${other} in`,
        hint: [
          'Raise its volume with ',
          cap(theirs.volumeUp),
          ' (hold ',
          cap('⇧'),
          ' to go straight to full). Now both tracks play in time.',
        ],
      };
    case 5:
      return {
        title: 'Swap the bass',
        hint: [
          'Tap ',
          cap(mine.lowDown),
          ` a few times to take Deck ${first}’s bass out, so Deck ${other}’s takes over.`,
        ],
      };
    default:
      return {
        title: `Fade Deck ${first} out`,
        hint: crossfaderOn
          ? [`Slide the crossfader to ${other} with `, cap(other === 'B' ? '→' : '←'), '.']
          : [`Lower Deck ${first}’s volume with `, cap(mine.volumeDown), '.'],
      };
  }
}

/** Whether the decks and the mixer show step `index` (0..6) done. */
export function stepDone(index: number, first: DeckId | null, input: GuideInput): boolean {
  if (first === null) return false;
  const mine = input.decks[first];
  const theirs = input.decks[otherDeck(first)];
  switch (index) {
    case 0:
      return mine.loaded;
    case 1:
      return mine.playing;
    case 2:
      return theirs.loaded;
    case 3:
      return theirs.playing && input.phaseLocked;
    case 4:
      return theirs.playing && theirs.volume >= 80;
    case 5:
      return mine.low <= -6;
    default: {
      if (!theirs.playing) return false;
      if (!mine.playing) return true;
      if (!input.crossfaderOn) return mine.volume <= 5;
      return first === 'A' ? input.mix >= 95 : input.mix <= 5;
    }
  }
}
