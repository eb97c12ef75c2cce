import { describe, expect, it } from 'vitest';
import { EMPTY_SNAPSHOT, type DeckSnapshot } from './deckTypes';
import { phaseLocked } from './phaseLock';

// At 128 BPM a bar lasts 240 / 128 = 1.875 s.
const BAR = 240 / 128;

/** A deck at 128 BPM (downbeat 0) playing `bars` into its bar at clock 10. */
function deck(bars: number, overrides: Partial<DeckSnapshot> = {}): DeckSnapshot {
  return {
    ...EMPTY_SNAPSHOT,
    track: 'T',
    playing: true,
    analysis: { bpm: 128, downbeat: 0 },
    time: 8 * BAR + bars * BAR,
    clock: 10,
    ...overrides,
  };
}

/** Runs the evaluations in order, each remembering the last, as the root does. */
function evaluate(pairs: [DeckSnapshot, DeckSnapshot][]): boolean[] {
  let locked = false;
  return pairs.map(([a, b]) => (locked = phaseLocked(a, b, locked)));
}

describe('phase lock', () => {
  it('needs under 0.015 of a bar to engage and holds below 0.03 (hysteresis)', () => {
    const apart = (difference: number): [DeckSnapshot, DeckSnapshot] => [
      deck(0.3),
      deck(0.3 + difference),
    ];
    expect(
      evaluate([apart(0.02), apart(0.01), apart(0.02), apart(0.029), apart(0.031), apart(0.02)]),
    ).toEqual([false, true, true, true, false, false]);
  });

  it('measures the phase distance round the bar line', () => {
    expect(evaluate([[deck(0.995), deck(0.005)]])).toEqual([true]);
  });

  it('extrapolates the older snapshot to the later clock at its rate', () => {
    // Deck B's snapshot is 0.5 s older; at rate 1 it has moved on by exactly that since.
    const b = deck(0.3, { time: 8 * BAR + 0.3 * BAR - 0.5, clock: 9.5 });
    expect(evaluate([[deck(0.3), b]])).toEqual([true]);
    expect(evaluate([[deck(0.3), { ...b, rate: 0.9 }]])).toEqual([false]);
  });

  it('needs both decks playing with an analysis and the same tempo within 0.05 BPM', () => {
    const cases: [string, DeckSnapshot, boolean][] = [
      ['B stopped', deck(0.3, { playing: false }), false],
      ['B without analysis', deck(0.3, { analysis: null }), false],
      ['B 0.04 BPM faster', deck(0.3, { rate: 128.04 / 128 }), true],
      ['B 0.05 BPM faster', deck(0.3, { rate: 128.05 / 128 }), false],
    ];
    for (const [name, b, locked] of cases) {
      // The tempo cases compare at B's own clock, where the phase still matches.
      expect([name, phaseLocked(deck(0.3), b, false)]).toEqual([name, locked]);
    }
  });
});
