import { beforeEach, describe, expect, it, vi } from 'vitest';
import { webkitStampingContext } from '../analysis/fakeOutputStamps';
import type { DeckSnapshot } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { audioClockAt, snapshotPosition } from './scopeClock';

/** The page clock (ms), which the tests move. */
let page = 0;
beforeEach(() => {
  page = 100_000;
  vi.spyOn(performance, 'now').mockImplementation(() => page);
});

/** The context's clock runs with the page's, started 90 s after it. */
const contextTime = () => page / 1000 - 10;

describe('audioClockAt', () => {
  it("follows WebKitGTK's stamps, which run ahead of the page, without freezing or drifting", () => {
    const context = webkitStampingContext(0.02);
    const heard: number[] = [];
    for (let frame = 0; frame <= 120; frame++) {
      context.currentTime = contextTime();
      heard.push(audioClockAt(context, page));
      page += 1000 / 60;
    }
    expect(heard[0]).toBeCloseTo(90 - 0.02, 6);
    expect(heard[120] - heard[0]).toBeCloseTo(2, 6); // two seconds of frames
  });

  it('takes a true stamp as it is', () => {
    const context = {
      currentTime: 0,
      getOutputTimestamp: () => ({ contextTime: 89.9, performanceTime: page - 40 }),
    };
    expect(audioClockAt(context, page)).toBeCloseTo(89.94, 9);
  });

  it('without stamps, uses the latency estimate; jitter is smoothed, a jump taken at once', () => {
    const context = { currentTime: contextTime(), outputLatency: 0.03, baseLatency: 0 };
    expect(audioClockAt(context, page)).toBeCloseTo(89.97, 9);
    context.currentTime += 0.01; // the audio clock jitters 10 ms ahead
    expect(audioClockAt(context, page)).toBeCloseTo(89.97 + 0.01 * 0.02, 9);
    context.currentTime += 0.1;
    expect(audioClockAt(context, page)).toBeCloseTo(90.08, 9);
  });
});

describe('snapshotPosition', () => {
  const snapshot = (over: Partial<DeckSnapshot>): DeckSnapshot => ({
    ...EMPTY_SNAPSHOT,
    analysis: { bpm: 120, downbeat: 0, duration: 100 },
    ...over,
  });
  const context = () => ({ currentTime: contextTime() });

  it.each([
    ['a playing deck runs on at its rate from the clock heard', { playing: true }, 16],
    ['a stopped deck stays at its time', { playing: false }, 10],
    ['a playing deck folds into its loop', { playing: true, loop: { start: 9, end: 11 } }, 10],
    ['the track end holds it', { playing: true, time: 99 }, 100],
    [
      'without an analysis it runs on past any end',
      { playing: true, time: 99, analysis: null },
      105,
    ],
    ['before its clock is heard it waits', { playing: true, clock: 95 }, 10],
  ])('%s', (_, over, expected) => {
    const data = snapshot({ time: 10, clock: 87, rate: 2, ...over });
    expect(snapshotPosition(data, context(), page)).toBeCloseTo(expected, 9);
  });

  it('does not run on without a context', () => {
    expect(snapshotPosition(snapshot({ playing: true, time: 10 }), null, page)).toBe(10);
  });
});
