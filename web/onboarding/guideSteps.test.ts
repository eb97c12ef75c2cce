import { describe, expect, it } from 'vitest';
import type { DeckId } from '../decks/deckTypes';
import {
  guideStep,
  learnTitle,
  stepDone,
  type GuideDeckState,
  type GuideInput,
  type HintPart,
} from './guideSteps';

const IDLE: GuideDeckState = { loaded: false, playing: false, low: 0, volume: 100 };

function input(
  a: Partial<GuideDeckState> = {},
  b: Partial<GuideDeckState> = {},
  rest: Partial<Omit<GuideInput, 'decks'>> = {},
): GuideInput {
  return {
    decks: { A: { ...IDLE, ...a }, B: { ...IDLE, ...b } },
    phaseLocked: false,
    crossfaderOn: true,
    mix: 50,
    ...rest,
  };
}

/** A hint as the card shows it, key caps in brackets. */
const text = (parts: readonly HintPart[]) =>
  parts.map((part) => (typeof part === 'string' ? part : `[${part.key}]`)).join('');

describe('stepDone', () => {
  const both = { loaded: true, playing: true };
  it.each<[string, number, DeckId | null, GuideInput, boolean]>([
    ['1: nothing loaded yet', 0, null, input(), false],
    ['1: the first deck loaded', 0, 'A', input({ loaded: true }), true],
    ['1: deck B loaded first', 0, 'B', input({}, { loaded: true }), true],
    ['2: first loaded, stopped', 1, 'A', input({ loaded: true }), false],
    ['2: first plays', 1, 'B', input({}, { loaded: true, playing: true }), true],
    ['3: other not loaded', 2, 'A', input(both), false],
    ['3: other loaded', 2, 'A', input(both, { loaded: true }), true],
    ['4: other plays, not locked', 3, 'A', input(both, both), false],
    [
      '4: other locked but stopped',
      3,
      'A',
      input(both, { loaded: true }, { phaseLocked: true }),
      false,
    ],
    ['4: other plays, locked', 3, 'A', input(both, both, { phaseLocked: true }), true],
    ['5: other at 79', 4, 'A', input(both, { ...both, volume: 79 }), false],
    ['5: other at 80', 4, 'A', input(both, { ...both, volume: 80 }), true],
    ['5: other at 100 but stopped', 4, 'A', input(both, { loaded: true }), false],
    ['6: first low at −5.9 dB', 5, 'A', input({ ...both, low: -5.9 }, both), false],
    ['6: first low at −6 dB', 5, 'B', input(both, { ...both, low: -6 }), true],
    ['7: crossfader at 94 towards B', 6, 'A', input(both, both, { mix: 94 }), false],
    ['7: crossfader at 95 towards B', 6, 'A', input(both, both, { mix: 95 }), true],
    ['7: deck B first, crossfader at 5', 6, 'B', input(both, both, { mix: 5 }), true],
    ['7: deck B first, crossfader at 95', 6, 'B', input(both, both, { mix: 95 }), false],
    ['7: first stopped', 6, 'A', input({ loaded: true }, both, { mix: 50 }), true],
    [
      '7: first stopped, other stopped too',
      6,
      'A',
      input({ loaded: true }, { loaded: true }),
      false,
    ],
    [
      '7: crossfader off, volume 6',
      6,
      'A',
      input({ ...both, volume: 6 }, both, { crossfaderOn: false, mix: 100 }),
      false,
    ],
    [
      '7: crossfader off, volume 5',
      6,
      'A',
      input({ ...both, volume: 5 }, both, { crossfaderOn: false }),
      true,
    ],
  ])('%s', (_, index, first, state, done) => {
    expect(stepDone(index, first, state)).toBe(done);
  });
});

describe('learnTitle', () => {
  it.each([
    ['Artist - Tune.mp3', 'Tune'],
    ['Corvalane - Night Shift.mp3', 'Night Shift'],
    ['A - B - C.flac', 'B - C'],
    ['Tune.mp3', 'Tune'],
    ['Artist - Tune.remix.mp3', 'Tune.remix'],
    ['No extension', 'No extension'],
  ])('%s → %s', (file, title) => expect(learnTitle(file)).toBe(title));
});

describe('guideStep', () => {
  const LEARN = ['Artist - Tune.mp3', 'B - Other.wav'];

  it('names the learning tracks in steps 1 and 3, or any track without them', () => {
    expect(text(guideStep(0, 'A', LEARN, true).hint)).toBe(
      'Press [SPACE], pick “Tune” from Learn, then press [1].',
    );
    expect(text(guideStep(2, 'A', LEARN, true).hint)).toBe(
      'Press [SPACE], pick “Other” from Learn, then press [2].',
    );
    expect(text(guideStep(0, 'A', [], true).hint)).toBe(
      'Press [SPACE], pick a track, then press [1].',
    );
    expect(text(guideStep(2, 'A', [], true).hint)).toBe(
      'Press [SPACE], pick another track, then press [2].',
    );
  });

  it('writes every step with the keys of the deck loaded first', () => {
    const steps = (first: DeckId) =>
      [0, 1, 2, 3, 4, 5, 6].map((i) => {
        const step = guideStep(i, first, [], true);
        return `${step.title}: ${text(step.hint)}`;
      });
    expect(steps('A')).toEqual([
      'Load a track: Press [SPACE], pick a track, then press [1].',
      'Play Deck A: Press [S].',
      'Load the second track: Press [SPACE], pick another track, then press [2].',
      'Sync Deck B and start it: Press [⇧;] to match the beat, then [L] right on a big notch. It starts silent, so only you know.',
      'Bring Deck B in: Raise its volume with [Y] (hold [⇧] to go straight to full). Now both tracks play in time.',
      'Swap the bass: Tap [Z] a few times to take Deck A’s bass out, so Deck B’s takes over.',
      'Fade Deck A out: Slide the crossfader to B with [→].',
    ]);
    expect(steps('B')).toEqual([
      'Load a track: Press [SPACE], pick a track, then press [1].',
      'Play Deck B: Press [L].',
      'Load the second track: Press [SPACE], pick another track, then press [1].',
      'Sync Deck A and start it: Press [⇧A] to match the beat, then [S] right on a big notch. It starts silent, so only you know.',
      'Bring Deck A in: Raise its volume with [T] (hold [⇧] to go straight to full). Now both tracks play in time.',
      'Swap the bass: Tap [M] a few times to take Deck B’s bass out, so Deck A’s takes over.',
      'Fade Deck B out: Slide the crossfader to A with [←].',
    ]);
  });

  it('fades with the volume key while the crossfader is off', () => {
    expect(text(guideStep(6, 'A', [], false).hint)).toBe('Lower Deck A’s volume with [G].');
    expect(text(guideStep(6, 'B', [], false).hint)).toBe('Lower Deck B’s volume with [H].');
  });
});
