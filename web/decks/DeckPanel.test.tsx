import { describe, expect, it } from 'vitest';
import { playedFraction } from './DeckPanel';

// The bar steps when the remaining time's text does (it shows whole seconds, rounded down).
describe('the progress bar', () => {
  it.each([
    ['at the start', 120, 120, 0],
    ['once the time shows 01:59', 120, 119.4, 1 / 120],
    ['until it shows 01:58', 120, 119, 1 / 120],
    ['when it shows 01:58', 120, 118.999, 2 / 120],
    ['in the last second', 120, 0.5, 1],
    ['a track of a fractional length, at its start', 120.5, 120.5, 0.5 / 120.5],
    ['no track', 0, 0, 0],
  ])('%s', (_, duration, remaining, fraction) => {
    expect(playedFraction(duration, remaining)).toBeCloseTo(fraction, 12);
  });
});
