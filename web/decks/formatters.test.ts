import { describe, expect, it } from 'vitest';
import { formatBars, formatBytes, formatClock } from './formatters';

describe('formatClock', () => {
  it.each([
    [0, '00:00'],
    [59.99, '00:59'],
    [83.4, '01:23'],
    [3725, '62:05'],
    [Infinity, '00:00'],
    [NaN, '00:00'],
  ])('%s s reads %s', (seconds, text) => expect(formatClock(seconds)).toBe(text));
});

describe('formatBars', () => {
  it.each([
    [0.25, '¼'],
    [0.5, '½'],
    [1, '1'],
    [8, '8'],
  ])('%s bars read %s', (bars, text) => expect(formatBars(bars)).toBe(text));
});

describe('formatBytes', () => {
  it.each([
    [1_610_612_736, '1.5 GB'],
    [1024 ** 3, '1.0 GB'],
    [1024 ** 3 - 1, '1024 MB'],
    [1, '1 MB'],
    [5 * 1024 ** 2 + 1, '6 MB'],
    [0, 'UNKNOWN'],
    [-5, 'UNKNOWN'],
    [Infinity, 'UNKNOWN'],
  ])('%s bytes read %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});
