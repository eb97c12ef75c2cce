import { beforeEach, describe, expect, it } from 'vitest';
import { trackKeyStorageKey } from '../analysis/trackKey';
import { EMPTY_SNAPSHOT, type DeckSnapshot } from '../decks/deckTypes';
import { base64Into, bytesToBase64, visualState, type FeedDeck } from './visualFrame';

const deck = (file: string, bpm?: number): FeedDeck => ({
  file,
  snapshot: bpm
    ? ({ ...EMPTY_SNAPSHOT, analysis: { bpm, downbeat: 0 } } as DeckSnapshot)
    : EMPTY_SNAPSHOT,
});
const key = (file: string, code: string) => localStorage.setItem(trackKeyStorageKey(file), code);

beforeEach(() => localStorage.clear());

describe('the state a frame carries', () => {
  it.each([
    {
      what: 'both decks empty',
      a: deck(''),
      b: deck(''),
      mix: 50,
      keys: {},
      want: { bpm: 0, accentHue: null, hueShift: 0, title: '', keyLabel: '' },
    },
    {
      what: 'the crossfader at exactly 50: deck B dominates',
      a: deck('One - Left.mp3', 120),
      b: deck('Two - Right.mp3', 128),
      mix: 50,
      keys: { 'One - Left.mp3': '8A', 'Two - Right.mp3': '9A' },
      want: { bpm: 128, title: 'Right', keyLabel: '9A' },
    },
    {
      what: 'just left of the middle: deck A dominates',
      a: deck('One - Left.mp3', 120),
      b: deck('Two - Right.mp3', 128),
      mix: 49.9,
      keys: { 'One - Left.mp3': '8A' },
      want: { bpm: 120, title: 'Left', keyLabel: '8A' },
    },
    {
      what: 'a dominant deck without a tempo or track falls back to the other',
      a: deck('Only A.mp3', 124),
      b: deck(''),
      mix: 100,
      keys: {},
      want: { bpm: 124, title: 'Only A' },
    },
    {
      what: 'the display title: no artist, no tail in brackets',
      a: deck('Artist - Song (Extended Mix) [Label].mp3'),
      b: deck(''),
      mix: 0,
      keys: {},
      want: { title: 'Song' },
    },
    {
      what: 'only deck A keyed: the accent is its hue at any mix, the shift moves',
      a: deck('A.mp3'),
      b: deck('B.mp3'),
      mix: 100,
      keys: { 'A.mp3': '5B' },
      want: { accentHue: 120, hueShift: 170, keyLabel: '' },
    },
    {
      what: 'only deck A keyed, crossfader left',
      a: deck('A.mp3'),
      b: deck('B.mp3'),
      mix: 0,
      keys: { 'A.mp3': '5B' },
      want: { accentHue: 120, hueShift: 300, keyLabel: '5B' },
    },
    {
      what: '1A and 12B blend across 0 degrees',
      a: deck('A.mp3'),
      b: deck('B.mp3'),
      mix: 50,
      keys: { 'A.mp3': '1A', 'B.mp3': '12B' },
      want: { accentHue: 345 },
    },
  ])('$what', ({ a, b, mix, keys, want }) => {
    for (const [file, code] of Object.entries(keys)) key(file, code);
    const state = visualState(a, b, mix, 'orbits');
    expect(state).toMatchObject({ kind: 'orbits', mix, ...want });
  });
});

describe('base64 of the byte texts', () => {
  it('encodes bytes as standard base64 with padding', () => {
    expect(bytesToBase64(new Uint8Array([0, 255, 128, 1]))).toBe('AP+AAQ==');
    const long = Uint8Array.from({ length: 9000 }, (_, i) => i % 256);
    const back = new Uint8Array(9000);
    expect(base64Into(bytesToBase64(long), back)).toBe(true);
    expect(back).toEqual(long);
  });

  it.each([
    ['a short text fills only the start', 'AQID', [1, 2, 3, 9, 9, 9]],
    ['a long text is cut', 'AQIDBAUGBwg=', [1, 2, 3, 4, 5, 6]],
    ['an empty text changes nothing', '', [9, 9, 9, 9, 9, 9]],
  ])('%s', (_, text, want) => {
    const target = new Uint8Array(6).fill(9);
    expect(base64Into(text, target)).toBe(true);
    expect([...target]).toEqual(want);
  });

  it('leaves the target as it was for a text that is not base64', () => {
    const target = new Uint8Array(4).fill(7);
    expect(base64Into('%%%', target)).toBe(false);
    expect([...target]).toEqual([7, 7, 7, 7]);
  });
});
