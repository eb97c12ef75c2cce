import { describe, expect, it } from 'vitest';
import type { DeckSnapshot } from '../decks/deckTypes';
import { EMPTY_SNAPSHOT } from '../decks/deckTypes';
import { coachHint, crossfaderHint } from './coachHint';

const deck = (state: Partial<DeckSnapshot> & { bpm?: number } = {}): DeckSnapshot => {
  const { bpm, ...rest } = state;
  return {
    ...EMPTY_SNAPSHOT,
    ...(bpm === undefined ? {} : { track: 'Tune', analysis: { bpm, downbeat: 0 } }),
    ...rest,
  };
};
const stopped = deck({ bpm: 124 });
const playing = deck({ bpm: 124, playing: true });

describe('coachHint', () => {
  it.each<[string, DeckSnapshot, DeckSnapshot, boolean, boolean, number, string]>([
    [
      '1: nothing loaded',
      deck(),
      deck(),
      false,
      true,
      50,
      'Start by loading a track: press Space, or click “Load a track” on a deck.',
    ],
    [
      '1: a track without its analysis yet',
      deck({ track: 'Tune' }),
      deck(),
      false,
      true,
      50,
      'Start by loading a track: press Space, or click “Load a track” on a deck.',
    ],
    ['2: A loaded, nothing plays', stopped, stopped, false, true, 50, 'Press S to play Deck A.'],
    ['2: B alone, stopped', deck(), stopped, false, true, 50, 'Press L to play Deck B.'],
    [
      '3: B plays alone',
      deck(),
      playing,
      false,
      true,
      50,
      'Deck B is playing. Load a second track onto Deck A to mix into.',
    ],
    [
      '4: A plays, B loaded',
      playing,
      stopped,
      false,
      true,
      50,
      'Press Shift+; to match Deck B’s tempo to Deck A.',
    ],
    [
      '5: A plays, B synced',
      playing,
      deck({ bpm: 124, synced: true }),
      false,
      true,
      50,
      'Start Deck B with L right as Deck A reaches a big notch (bar one).',
    ],
    [
      '6: both play 0.06 BPM apart',
      deck({ bpm: 124.06, playing: true }),
      playing,
      false,
      true,
      50,
      'The decks are at different tempos. Press Shift+; to sync Deck B to Deck A.',
    ],
    [
      '6: B plays without an analysis tempo, A loaded',
      playing,
      deck({ bpm: 0, playing: true, track: 'Tune' }),
      false,
      true,
      50,
      'The decks are at different tempos. Press Shift+; to sync Deck B to Deck A.',
    ],
    [
      '7: same effective tempo, beats apart',
      deck({ bpm: 124, rate: 1.02, playing: true }),
      deck({ bpm: 126.48, playing: true }),
      false,
      true,
      50,
      'Same tempo, but the beats are apart. Press Sync again to line them up.',
    ],
    [
      '8: locked, crossfader at 50 (O is B)',
      playing,
      playing,
      true,
      true,
      50,
      'Beats lined up. Slide the crossfader toward B (→) to bring it in.',
    ],
    [
      '9: locked, crossfader at 70 (O is B)',
      playing,
      playing,
      true,
      true,
      70,
      'Turn down Deck A’s LOW knob to swap the bass, then fade Deck A out.',
    ],
    [
      '8: locked, crossfader at 59 (O is B)',
      playing,
      playing,
      true,
      true,
      59,
      'Beats lined up. Slide the crossfader toward B (→) to bring it in.',
    ],
    [
      '10: locked, crossfader off',
      playing,
      playing,
      true,
      false,
      0,
      'Beats lined up. Bring Deck B in with its volume (Y), swap the bass, then lower Deck A (G).',
    ],
  ])('%s', (_, a, b, phaseLocked, crossfaderOn, mix, text) => {
    expect(coachHint(a, b, phaseLocked, crossfaderOn, mix)).toBe(text);
  });
});

// Both decks play when they are locked, so the chain always has O = B there; the rule itself
// must hold for either deck.
describe('crossfaderHint', () => {
  it.each<['A' | 'B', number, string]>([
    ['B', 50, 'Beats lined up. Slide the crossfader toward B (→) to bring it in.'],
    ['A', 50, 'Beats lined up. Slide the crossfader toward A (←) to bring it in.'],
    ['B', 60, 'Turn down Deck A’s LOW knob to swap the bass, then fade Deck A out.'],
    ['B', 70, 'Turn down Deck A’s LOW knob to swap the bass, then fade Deck A out.'],
    ['A', 41, 'Beats lined up. Slide the crossfader toward A (←) to bring it in.'],
    ['A', 40, 'Turn down Deck B’s LOW knob to swap the bass, then fade Deck B out.'],
    ['A', 30, 'Turn down Deck B’s LOW knob to swap the bass, then fade Deck B out.'],
  ])('O = %s at %d', (o, mix, text) => expect(crossfaderHint(o, mix)).toBe(text));
});
