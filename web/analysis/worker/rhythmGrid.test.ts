import { describe, expect, it } from 'vitest';
import { drumLoop, kickTimes } from '../../browser/signals.mjs';
import { gridTempo, rhythmGrid, UNSTABLE_GRID } from './rhythmGrid';

const RATE = 44100;

/** Distance (s) from t to the nearest time first + k × period (k may be negative). */
function offPhase(t: number, first: number, period: number) {
  const d = (((t - first) % period) + period) % period;
  return Math.min(d, period - d);
}

describe('gridTempo', () => {
  it.each([
    ['out of range: the reference, snapped within 0.35', 65, 127.8, 128, false],
    ['snapped to the whole number 0.3 away', 174.7, 128, 175, true],
    ['kept 0.4 from a whole number', 174.6, 128, 174.6, true],
    ['a reference of 0 counts as 125', 209, 0, 125, false],
    ['a missing reference counts as 125', 40, undefined, 125, false],
    ['a reference of 200 counts as 180', 250, 200, 180, false],
    ['a reference that is not a number counts as 125', 0, 'x', 125, false],
    ['the range includes 70', 70, 100, 70, true],
    ['and 208', 208, 100, 208, true],
  ])('%s: %f with reference %s gives %f (trusted %s)', (_, raw, reference, bpm, trusted) => {
    expect(gridTempo(raw, reference)).toEqual({ bpm, trusted });
  });
});

describe('rhythmGrid', () => {
  const seconds = 40;
  const samples = drumLoop(RATE, seconds, 128, 0.5);
  const kicks = kickTimes(128, seconds, 0.5);
  const beat = 60 / 128;

  it.each([
    ['no tempo', { ticks: kicks, bpm: 0 }],
    ['fewer than 8 beats', { ticks: kicks.slice(0, 7), bpm: 128 }],
  ])('fails with %s', (_, essentia) => {
    expect(() => rhythmGrid(samples, essentia, seconds, 128)).toThrow(UNSTABLE_GRID);
  });

  it('moves beats found between the kicks onto the kicks, and bar one onto the loud kick', () => {
    const offbeats = kicks.map((t) => t + beat / 2);
    const grid = rhythmGrid(samples, { ticks: offbeats, bpm: 128.1 }, seconds, 120);
    expect(grid.bpm).toBe(128);
    expect(grid.engine).toBe('ESSENTIA');
    expect(Math.abs(Math.abs(grid.gridOffset) - beat / 2)).toBeLessThan(0.01);
    for (const t of grid.beats) expect(offPhase(t, 0.5, beat)).toBeLessThan(0.01);
    expect(grid.beats[0]).toBeGreaterThanOrEqual(0);
    expect(grid.beats[0]).toBeLessThan(beat);
    // The loud kick opens every bar: kicks 0, 4, 8 …
    for (const t of grid.downbeats) expect(offPhase(t, 0.5, 4 * beat)).toBeLessThan(0.01);
    expect(grid.downbeats.length).toBeGreaterThan(15);
    expect(grid.kickConfidence).toBeGreaterThan(0.3);
    expect(grid.barConfidence).toBeGreaterThan(0);
  });

  it('lays a straight grid from 0 at the reference tempo when the found tempo is out of range', () => {
    const grid = rhythmGrid(samples, { ticks: [1, 2, 3, 4, 5, 6, 7, 8], bpm: 65 }, seconds, 127.8);
    expect(grid.bpm).toBe(128);
    // The straight grid starts at 0; the kick search moves it onto the kick at 0.5 s (mod a beat).
    expect(grid.gridOffset).toBeCloseTo(0.5 - beat, 2);
    for (const t of grid.beats) expect(offPhase(t, 0.5, beat)).toBeLessThan(0.01);
  });

  it('runs the grid to the whole track when only its start was analysed', () => {
    const grid = rhythmGrid(samples, { ticks: kicks, bpm: 128 }, 60, 128);
    expect(grid.beats.at(-1)).toBeGreaterThan(60 - beat);
    expect(grid.beats.at(-1)).toBeLessThanOrEqual(60);
  });

  it('has no kick evidence in a track of a few seconds: the first offset wins at confidence 0', () => {
    const short = samples.subarray(0, RATE * 8);
    const ticks = kicks.filter((t) => t < 8);
    const grid = rhythmGrid(short, { ticks, bpm: 128 }, 8, 128);
    expect(grid.kickConfidence).toBe(0);
    expect(grid.gridOffset).toBeCloseTo(-beat / 2, 10);
  });
});
