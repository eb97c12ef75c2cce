import { describe, expect, it } from 'vitest';
import { nearestIndex } from '../analysis/trackAnalysis';
import { beatPosition, regridAtBpm, shiftBarOne } from './beatGrid';
import type { TrackAnalysis } from './deckTypes';

const rounded = (values: number[] | undefined) => values?.map((v) => Math.round(v * 1000) / 1000);

describe('beatPosition', () => {
  it.each([
    // 120 BPM from downbeat 0: bars of 2 s.
    [0, 17.9, { beat: 4, barsToPhrase: 8 }],
    [0, 0, { beat: 1, barsToPhrase: 8 }],
    [0, 2.6, { beat: 2, barsToPhrase: 7 }],
    [0, 15.99, { beat: 4, barsToPhrase: 1 }],
    [5, 1, { beat: 1, barsToPhrase: 8 }], // before the downbeat
  ])('downbeat %s, time %s', (downbeat, time, position) =>
    expect(beatPosition({ bpm: 120, downbeat }, time)).toEqual(position),
  );
});

describe('regridAtBpm', () => {
  it('steps back from the downbeat to the first beat at or after 0, and on to the end', () => {
    const grid = regridAtBpm({ bpm: 128, downbeat: 1.2, duration: 6, confidence: 40 }, 120);
    expect(grid.bpm).toBe(120);
    expect(grid.downbeat).toBe(1.2);
    expect(grid.confidence).toBe(100);
    expect(rounded(grid.beats)).toEqual([
      0.2, 0.7, 1.2, 1.7, 2.2, 2.7, 3.2, 3.7, 4.2, 4.7, 5.2, 5.7,
    ]);
    expect(rounded(grid.downbeats)).toEqual([1.2, 3.2, 5.2]);
  });

  it('keeps a point at the duration itself', () => {
    const grid = regridAtBpm({ bpm: 100, downbeat: 0, duration: 2 }, 120);
    expect(rounded(grid.beats)).toEqual([0, 0.5, 1, 1.5, 2]);
  });
});

describe('nearestIndex', () => {
  it.each([
    [[], 3, 0],
    [[0, 1, 2], 1.4, 1],
    [[0, 1, 2], 1.5, 1], // a tie goes to the first
    [[0, 1, 2], 9, 2],
  ])('%j near %s is %s', (values, x, index) => expect(nearestIndex(values, x)).toBe(index));
});

describe('shiftBarOne', () => {
  const beats = Array.from({ length: 16 }, (_, k) => k * 0.5);
  const analysis: TrackAnalysis = { bpm: 120, downbeat: 1, beats, downbeats: [1, 3, 5, 7] };

  it('moves the downbeats a beat later or earlier along the beat list', () => {
    const later = shiftBarOne(analysis, 1)!;
    expect(later.analysis.downbeats).toEqual([1.5, 3.5, 5.5, 7.5]);
    expect(later.analysis.downbeat).toBe(1.5);
    expect(later.barOne).toBe(1.5);
    expect(shiftBarOne(analysis, -1)!.analysis.downbeats).toEqual([0.5, 2.5, 4.5, 6.5]);
  });

  it('needs a beat list and a tempo', () => {
    expect(shiftBarOne({ bpm: 120, downbeat: 1 }, 1)).toBeNull();
    expect(shiftBarOne({ ...analysis, bpm: 0 }, 1)).toBeNull();
  });
});
