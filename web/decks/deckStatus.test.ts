import { describe, expect, it } from 'vitest';
import { rateText } from './deckStatus';

describe('rateText', () => {
  it.each([
    [1, 'METER LINE', 'METER LINE'],
    [1, undefined, 'FAST'],
    [0.97, 'METER LINE', '-3.0% · METER LINE'],
    [1.03, undefined, '+3.0% · FAST'],
    [0.9996, 'METER LINE', '0.0% · METER LINE'],
    [1 - 1e-16, 'METER LINE', '0.0% · METER LINE'],
  ])('at rate %s with engine %s reads %j', (rate, engine, text) => {
    expect(rateText(rate, engine)).toBe(text);
  });
});
