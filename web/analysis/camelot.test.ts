import { describe, expect, it } from 'vitest';
import {
  blendKeyHue,
  CAMELOT_CODES,
  camelotHue,
  harmonicRelation,
  toCamelot,
  visualHueShift,
} from './camelot';

describe('Camelot codes', () => {
  it('lists the 24 codes as 1A, 1B … 12A, 12B', () => {
    expect(CAMELOT_CODES).toHaveLength(24);
    expect(CAMELOT_CODES.slice(0, 4)).toEqual(['1A', '1B', '2A', '2B']);
    expect(CAMELOT_CODES.slice(-2)).toEqual(['12A', '12B']);
    expect(new Set(CAMELOT_CODES).size).toBe(24);
  });

  // Every pitch class in both scales, with the sharp or flat spellings that name it.
  it.each([
    [['C', 'B#'], '8B', '5A'],
    [['C#', 'Db'], '3B', '12A'],
    [['D'], '10B', '7A'],
    [['D#', 'Eb'], '5B', '2A'],
    [['E', 'Fb'], '12B', '9A'],
    [['F', 'E#'], '7B', '4A'],
    [['F#', 'Gb'], '2B', '11A'],
    [['G'], '9B', '6A'],
    [['G#', 'Ab'], '4B', '1A'],
    [['A'], '11B', '8A'],
    [['A#', 'Bb'], '6B', '3A'],
    [['B', 'Cb'], '1B', '10A'],
  ])('%j major is %s and minor is %s', (notes, major, minor) => {
    for (const note of notes) {
      expect(toCamelot(note, 'major')).toBe(major);
      expect(toCamelot(note, 'minor')).toBe(minor);
    }
  });

  it.each([
    ['only "minor" is minor: a capital M counts as major', 'A', 'Minor', '11B'],
    ['an empty scale counts as major', 'A', '', '11B'],
    ['an unknown note has no code', 'H', 'minor', null],
    ['an empty note has no code', '', 'major', null],
    ['note names are capitals', 'a', 'minor', null],
  ])('%s (%s %s gives %s)', (_, note, scale, code) => {
    expect(toCamelot(note, scale)).toBe(code);
  });

  it('gives hues 30 degrees apart, whatever the letter; malformed codes have none', () => {
    expect([camelotHue('1A'), camelotHue('1B'), camelotHue('8A'), camelotHue('12B')]).toEqual([
      0, 0, 210, 330,
    ]);
    expect(camelotHue('XA')).toBeNaN();
  });
});

describe('harmonicRelation', () => {
  it.each([
    ['8A', '8A', 0, 'PERFECT'],
    ['8A', '9A', 1, '+1 LIFT'],
    ['8A', '7A', 1, '\u22121 SETTLE'],
    ['12A', '1A', 1, '+1 LIFT'],
    ['1B', '12B', 1, '\u22121 SETTLE'],
    ['8A', '10A', 2, '+2 BOOST'],
    ['8A', '3A', 2, 'KEY UP'],
    ['8A', '8B', 1, 'BRIGHTER'],
    ['8B', '8A', 1, 'DARKER'],
  ])('from %s to %s is rank %i "%s"', (from, to, rank, label) => {
    expect(harmonicRelation(from, to)).toEqual({ rank, label });
  });

  it.each([
    ['8A', '4A'],
    ['8A', '9B'],
    ['8A', '8C'],
    ['', '8A'],
    ['8A', 'A8'],
  ])('from %s to %s there is none', (from, to) => {
    expect(harmonicRelation(from, to)).toBeNull();
  });
});

describe('key hues of the two decks', () => {
  it('blends the short way round: 12A and 1A at 50 give 345, not 165', () => {
    expect(blendKeyHue('12A', '1A', 50)).toBe(345);
    expect(blendKeyHue('1A', '12A', 50)).toBe(345);
  });

  it.each([
    ['3A', '5B', 0, 60],
    ['3A', '5B', 100, 120],
    ['3A', '5B', 25, 75],
    [null, '5B', 30, 120],
    ['3A', undefined, 80, 60],
  ])('%s and %s at %i give %i', (a, b, mix, hue) => {
    expect(blendKeyHue(a, b, mix)).toBe(hue);
  });

  it('has no hue without keys, and the visuals then shift by 0', () => {
    expect(blendKeyHue(null, '', 50)).toBeNull();
    expect(visualHueShift(undefined, null, 50)).toBe(0);
  });

  it('shifts the visuals from the blended hue, in 0..359', () => {
    // Only deck B's key: both hues are 120; 120 − (180 + 0.5 × 130) = −125 → 235.
    expect(visualHueShift(null, '5B', 50)).toBe(235);
    expect(visualHueShift('1A', '1A', 0)).toBe(180);
    expect(visualHueShift('1A', '1A', 100)).toBe(50);
  });
});
