import { describe, expect, it } from 'vitest';
import { EMPTY_SNAPSHOT, type DeckSnapshot } from '../decks/deckTypes';
import type { FxSlots } from '../decks/fxSlots';
import {
  defaultLoadDeck,
  holdPad,
  latchPad,
  scaleTempoFactors,
  tempoMasterDeck,
} from './consoleRules';

const deck = (over: Partial<DeckSnapshot> = {}): DeckSnapshot => ({
  ...EMPTY_SNAPSHOT,
  track: 'x.mp3',
  ...over,
});
const at = (bpm: number, over: Partial<DeckSnapshot> = {}) =>
  deck({ analysis: { bpm, downbeat: 0 }, ...over });

describe('scaleTempoFactors (setDeckBpm)', () => {
  const start = { A: 1, B: 1 };

  it('multiplies only the asked deck by the ratio when neither is synced', () => {
    const next = scaleTempoFactors(start, 'A', 126, { A: at(120), B: at(128) });
    expect(next.A).toBeCloseTo(1.05, 12);
    expect(next.B).toBe(1);
  });

  it.each([
    ['A', { synced: true }, {}],
    ['B', {}, { synced: true }],
  ] as const)('scales both decks while either is synced (deck %s synced)', (_, a, b) => {
    const next = scaleTempoFactors({ A: 1, B: 0.9 }, 'A', 126, { A: at(120, a), B: at(128, b) });
    expect(next.A).toBeCloseTo(1.05, 12);
    expect(next.B).toBeCloseTo(0.945, 12);
  });

  it('reads the current tempo as analysis × rate', () => {
    const next = scaleTempoFactors(start, 'B', 132, { A: deck(), B: at(120, { rate: 1.1 }) });
    expect(next.B).toBeCloseTo(1, 12);
  });

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])('changes nothing for %s BPM', (bpm) => {
    expect(scaleTempoFactors(start, 'A', bpm, { A: at(120), B: at(120) })).toBe(start);
  });

  it('changes nothing on a deck without an analysis', () => {
    expect(scaleTempoFactors(start, 'A', 126, { A: EMPTY_SNAPSHOT, B: at(120) })).toBe(start);
  });
});

describe('tempoMasterDeck', () => {
  it.each([
    ['no analysis anywhere', deck(), deck(), null],
    ['the analysed deck', deck(), at(120), 'B'],
    ['A before B when both are analysed', at(120), at(124), 'A'],
    ['the playing analysed deck', at(120), at(124, { playing: true }), 'B'],
    [
      'A while synced, even when B plays',
      at(120, { synced: true }),
      at(124, { playing: true }),
      'A',
    ],
    ['B while synced when A has no analysis', deck(), at(124, { synced: true }), 'B'],
  ])('%s', (_, a, b, master) => {
    expect(tempoMasterDeck(a, b)).toBe(master);
  });
});

describe('defaultLoadDeck', () => {
  it.each([
    ['both empty', EMPTY_SNAPSHOT, EMPTY_SNAPSHOT, 'A'],
    ['B empty', deck(), EMPTY_SNAPSHOT, 'B'],
    ['A playing, B stopped', deck({ playing: true }), deck(), 'B'],
    ['both playing', deck({ playing: true }), deck({ playing: true }), 'A'],
    ['both stopped', deck(), deck(), 'A'],
  ])('%s', (_, a, b, target) => {
    expect(defaultLoadDeck(a, b)).toBe(target);
  });
});

describe('effect pads with roll on pad 4', () => {
  const slots: FxSlots = ['filter', 'echo', 'reverb', 'roll'];
  const hold = (pads: number[]) =>
    pads.reduce((held, pad) => holdPad(held, pad, slots), new Set<number>());
  const latch = (pads: number[]) =>
    pads.reduce((set, pad) => latchPad(set, pad, slots), new Set<number>());

  it.each([
    [
      [1, 2],
      [1, 2],
    ],
    [[1, 2, 4], [4]],
    [[1, 2, 4, 1], [1]],
  ])('holding %j leaves %j held', (pads, held) => {
    expect([...hold(pads)].sort()).toEqual(held);
  });

  it.each([
    [[1, 2, 4], [4]],
    [[1, 2, 4, 1], [1]],
    [[1, 2, 1], [2]],
  ])('latching %j leaves %j latched', (pads, latched) => {
    expect([...latch(pads)].sort()).toEqual(latched);
  });
});
