import { describe, expect, it, vi } from 'vitest';
import { webkitStampingContext } from './fakeOutputStamps';
import { estimateOutputLatency, type LatencyContext } from './outputLatency';

/** Page clock (ms) during the tests. */
const NOW = 5000;

/** A context at 10 s reporting 20 ms + 5 ms, with an optional output timestamp. */
function context(stamp?: () => AudioTimestamp, reported: Partial<LatencyContext> = {}) {
  return {
    currentTime: 10,
    outputLatency: 0.02,
    baseLatency: 0.005,
    ...(stamp && { getOutputTimestamp: stamp }),
    ...reported,
  };
}

/** A timestamp saying the context time heard now is `heard` s (taken 250 ms ago). */
const heardAt = (heard: number) => () => ({
  contextTime: heard - 0.25,
  performanceTime: NOW - 250,
});

describe('estimateOutputLatency', () => {
  it('takes the output timestamp first: current time minus the time heard now', () => {
    vi.spyOn(performance, 'now').mockReturnValue(NOW);
    expect(estimateOutputLatency(context(heardAt(9.96)))).toBeCloseTo(0.04, 12);
  });

  it.each([0.3, 0.9, 5, 600])(
    "reads WebKitGTK's stamps, which run ahead of the page, at a context age of %s s",
    (age) => {
      vi.spyOn(performance, 'now').mockReturnValue(NOW);
      expect(estimateOutputLatency(webkitStampingContext(0.02, age))).toBeCloseTo(0.02, 9);
    },
  );

  it('leaves a stamp less than a millisecond ahead of the page clock as it is', () => {
    vi.spyOn(performance, 'now').mockReturnValue(NOW);
    const ahead = context(() => ({ contextTime: 9.95, performanceTime: NOW + 0.5 }));
    expect(estimateOutputLatency(ahead)).toBeCloseTo(0.0505, 9);
  });

  it.each([
    ['without a timestamp', context()],
    [
      'with a timestamp of context time 0',
      context(() => ({ contextTime: 0, performanceTime: NOW })),
    ],
    ['with a timestamp of page time 0', context(() => ({ contextTime: 9.9, performanceTime: 0 }))],
    ['with an empty timestamp', context(() => ({}))],
    [
      'when asking for the timestamp fails',
      context(() => {
        throw new Error('InvalidStateError');
      }),
    ],
    ['with a heard time after the current time', context(heardAt(10.01))],
    ['with a heard time one second behind', context(heardAt(9))],
    ['with a heard time more than a second behind', context(heardAt(8.5))],
  ])('falls back to the reported latencies %s', (_, audio) => {
    vi.spyOn(performance, 'now').mockReturnValue(NOW);
    expect(estimateOutputLatency(audio)).toBeCloseTo(0.025, 12);
  });

  it.each([
    ['missing', { outputLatency: undefined, baseLatency: undefined }, 0],
    ['only a base latency', { outputLatency: undefined }, 0.005],
    ['summing below zero', { outputLatency: -0.03 }, 0],
    ['not numbers', { outputLatency: NaN, baseLatency: 0.01 }, 0.01],
  ])('counts reported latencies that are %s', (_, reported, expected) => {
    expect(estimateOutputLatency(context(undefined, reported))).toBeCloseTo(expected, 12);
  });

  it('follows a device change at once and smooths jitter', () => {
    const audio = { currentTime: 1, outputLatency: 0.02 };
    const next = (latency: number) => {
      audio.outputLatency = latency;
      return estimateOutputLatency(audio);
    };
    expect(next(0.02)).toBeCloseTo(0.02, 12);
    expect(next(0.023)).toBeCloseTo(0.02 + 0.003 * 0.05, 12);
    expect(next(0.017)).toBeCloseTo(0.02015 + (0.017 - 0.02015) * 0.05, 12);
    expect(next(0.2)).toBeCloseTo(0.2, 12); // a new device: 180 ms away
    expect(next(0.2)).toBeCloseTo(0.2, 12);
  });

  it('keeps one estimate per context', () => {
    const first = { currentTime: 1, outputLatency: 0.02 };
    const second = { currentTime: 1, outputLatency: 0.03 };
    estimateOutputLatency(first);
    expect(estimateOutputLatency(second)).toBeCloseTo(0.03, 12);
    first.outputLatency = 0.03;
    expect(estimateOutputLatency(first)).toBeCloseTo(0.02 + 0.01 * 0.05, 12);
  });
});
