import { describe, expect, it } from 'vitest';
import {
  canSync,
  cycleSize,
  jumpLoop,
  jumpOnGrid,
  loopAt,
  resizeLoop,
  stepSize,
  syncPlan,
} from './beatMoves';
import type { DeckSnapshot, TrackAnalysis } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';

/** 120 BPM (a beat of 0.5 s, a bar of 2 s) from a downbeat at 0.2 s. */
const GRID: TrackAnalysis = { bpm: 120, downbeat: 0.2 };

const other = (over: Partial<DeckSnapshot>): DeckSnapshot => ({
  ...EMPTY_SNAPSHOT,
  analysis: { bpm: 128, downbeat: 0.5 },
  ...over,
});

describe('loops on the grid', () => {
  it.each([
    [0.25, 10.7],
    [0.5, 11.2],
    [1, 12.2],
    [2, 14.2],
    [4, 18.2],
    [8, 26.2],
  ])('a loop of %s bars from 10.33 s starts on the beat at 10.2 and ends at %s', (bars, end) => {
    const loop = loopAt(GRID, 10.33, bars, 200)!;
    expect(loop.start).toBeCloseTo(10.2, 9);
    expect(loop.end).toBeCloseTo(end, 9);
  });

  it.each([
    ['is cut at the end of the track', GRID, 19.1, 20, { start: 19.2, end: 20 }],
    [
      'moves a beat on when its beat falls before the track',
      { bpm: 120, downbeat: 0.4 },
      0.1,
      200,
      { start: 0.4, end: 2.4 },
    ],
  ])('%s', (_, grid, position, duration, expected) => {
    const loop = loopAt(grid, position, 1, duration)!;
    expect(loop.start).toBeCloseTo(expected.start, 9);
    expect(loop.end).toBeCloseTo(expected.end, 9);
  });

  it.each([
    ['its nearest beat is past the end', 99.96, 100],
    ['its nearest beat is the very end', 99.69, 0.2 + 199 * 0.5],
  ])('is not engaged at all when %s', (_, position, duration) => {
    expect(loopAt(GRID, position, 1, duration)).toBeNull();
  });

  it.each([
    ['halving with the playhead past the new end folds it back', 0.5, 11.9, 11.2, 10.9],
    ['halving with the playhead inside the new loop leaves it', 0.5, 10.5, 11.2, 10.5],
    ['doubling leaves the playhead', 2, 11.9, 14.2, 11.9],
    ['a loop grown past the track is cut at its end', 8, 11.9, 15, 11.9],
  ])('%s', (_, bars, position, end, after) => {
    const resized = resizeLoop({ start: 10.2, end: 12.2 }, GRID, bars, 15, position);
    expect(resized.loop.start).toBe(10.2);
    expect(resized.loop.end).toBeCloseTo(end, 9);
    expect(resized.position).toBeCloseTo(after, 9);
  });
});

describe('sizes', () => {
  it.each([
    [1, 1, 2],
    [8, 1, 8],
    [0.25, -1, 0.25],
    [0.5, -1, 0.25],
  ])('a key step from %s by %s stops at the ends: %s', (size, step, next) => {
    expect(stepSize(size, step as 1 | -1)).toBe(next);
  });

  it.each([
    [8, 1, 0.25],
    [0.25, -1, 8],
    [2, 1, 4],
  ])('the jump-size button wraps from %s by %s to %s', (size, step, next) => {
    expect(cycleSize(size, step as 1 | -1)).toBe(next);
  });
});

describe('beat jumps', () => {
  it.each([
    ['a bar forward keeps the offset from the beat', 10.33, 1, 1, 12.33],
    ['two bars back', 10.33, 2, -1, 6.33],
    ['a quarter bar from a beat lands on the next beat', 10.2, 0.25, 1, 10.7],
    ['a bar back from 1.0 s is refused', 1.0, 1, -1, null],
    ['a jump past the end is refused', 98.05, 1, 1, null],
    ['a jump just inside the end is taken', 97.9, 1, 1, 99.9],
  ])('%s', (_, position, bars, direction, target) => {
    const jumped = jumpOnGrid(GRID, position, bars, direction as 1 | -1, 100);
    if (target === null) expect(jumped).toBeNull();
    else expect(jumped).toBeCloseTo(target, 9);
  });

  it('with a loop moves the loop and keeps the playhead inside it', () => {
    const moved = jumpLoop({ start: 10.2, end: 12.2 }, GRID, 11.9, 1, 1, 100)!;
    expect(moved.loop.start).toBeCloseTo(12.2, 9);
    expect(moved.loop.end).toBeCloseTo(14.2, 9);
    expect(moved.position).toBeCloseTo(13.9, 9);
  });

  it.each([
    ['past the track end', { start: 96.2, end: 98.2 }, 1],
    ['before the track start', { start: 1.2, end: 3.2 }, -1],
  ])('with a loop that would move %s is refused entirely', (_, loop, direction) => {
    expect(jumpLoop(loop, GRID, loop.start + 0.5, 1, direction as 1 | -1, 100)).toBeNull();
  });
});

describe('sync', () => {
  it.each([
    ['140 BPM to 128 (exactly 12 apart) syncs', 140, 1, 128 / 140],
    ['140.1 BPM to 128 does not', 140.1, 1, null],
    ['a master sped up to 134.4 is matched as heard', 130, 1.05, 134.4 / 130],
  ])('%s', (_, bpm, otherRate, rate) => {
    const master = other({ rate: otherRate, playing: true });
    expect(canSync(bpm, master)).toBe(rate !== null);
    const plan = syncPlan({ bpm, downbeat: 0 }, 20, 200, null, master, 0);
    if (rate === null) expect(plan).toBeNull();
    else expect(plan!.rate).toBeCloseTo(rate, 12);
  });

  /** How far into its bar `position` is, as a share of the bar. */
  const barPhase = (analysis: TrackAnalysis, position: number) => {
    const bar = 240 / analysis.bpm;
    return ((((position - analysis.downbeat) % bar) + bar) % bar) / bar;
  };

  it.each([
    ['playing, on a regular grid', { playing: true, time: 10, clock: 5 }, {}, 10.075],
    ['stopped: its paused position', { playing: false, time: 10, clock: 1 }, {}, 10],
    [
      'playing, on its downbeat list',
      { playing: true, time: 10, clock: 5 },
      { downbeats: [0.5, 2.375, 4.25, 6.125, 8.0, 9.95, 11.825] },
      10.075,
    ],
  ])('lines up the bars with the other deck %s', (_, state, grid, heard) => {
    const own: TrackAnalysis = { bpm: 126, downbeat: 0.3 };
    const master = other({ ...state, rate: 1 });
    master.analysis = { ...master.analysis!, ...grid };
    const plan = syncPlan(own, 20, 200, null, master, 5.075)!;
    const downbeats = master.analysis.downbeats;
    const masterPhase = downbeats
      ? (heard - downbeats.filter((d) => d <= heard).at(-1)!) / (240 / 128)
      : barPhase(master.analysis, heard);
    expect(barPhase(own, plan.position)).toBeCloseTo(masterPhase, 9);
    // The shortest shift: never more than half a bar.
    expect(Math.abs(plan.position - 20)).toBeLessThanOrEqual(240 / 126 / 2);
  });

  it('keeps the new position inside an engaged loop of whole bars, and within the track', () => {
    const own: TrackAnalysis = { bpm: 128, downbeat: 0 };
    const nearlyOneBarIn = other({ playing: false, time: 1.4 }); // 0.48 of a bar
    const loop = { start: 9.375, end: 11.25 }; // bar 6
    const wrapped = syncPlan(own, 11.24, 200, loop, nearlyOneBarIn, 0)!;
    expect(wrapped.position).toBeCloseTo(10.275, 9);
    expect(barPhase(own, wrapped.position)).toBeCloseTo(0.48, 9);
  });

  // The shortest shift would leave the track: the same place in the bar one bar on (or
  // back) keeps the bars lined up, where the track's start or end would not.
  it.each([
    ['before the start: one bar on', 0.2, 200, 1.5],
    ['past the end: one bar back', 8.5, 8.8, 7.125],
  ])('takes the bar phase a bar away when the nearest place lies %s', (_, from, duration, at) => {
    const own: TrackAnalysis = { bpm: 128, downbeat: 0.5 };
    const halfBarIn = other({ playing: false, time: 1.5 });
    const plan = syncPlan(own, from, duration, null, halfBarIn, 0)!;
    expect(plan.position).toBeCloseTo(at, 9);
    expect(barPhase(own, plan.position)).toBeCloseTo(barPhase(halfBarIn.analysis!, 1.5), 9);
  });
});
