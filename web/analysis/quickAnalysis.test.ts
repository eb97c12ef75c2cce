import { describe, expect, it } from 'vitest';
import { analyzeFast } from './quickAnalysis';
import { pickTempo } from './quickTempo';
import { drumBuffer, pcmBuffer } from './testSignals';
import { overviewPoints } from './waveformOverview';

const silence = (seconds: number, channels = 2) =>
  pcmBuffer(
    Array.from({ length: channels }, () => new Float32Array(44100 * seconds)),
    44100,
  );

/** Distance (s) from t to the nearest kick of a loop. */
const offKick = (t: number, bpm: number, first: number) => {
  const beat = 60 / bpm;
  const d = (((t - first) % beat) + beat) % beat;
  return Math.min(d, beat - d);
};

describe('analyzeFast', () => {
  it('reads a 128 BPM drum loop as 128 with a downbeat on a kick', async () => {
    const result = await analyzeFast(drumBuffer(128, 60));
    expect(result.engine).toBe('FAST');
    expect(Math.abs(result.bpm - 128)).toBeLessThanOrEqual(0.3);
    expect(result.confidence).toBeGreaterThan(80);
    // A frame is 11.6 ms; the downbeat lands on the frame that holds a kick.
    expect(offKick(result.downbeat, 128, 0.5)).toBeLessThan(0.025);
    // The first kick after silence shows no rise (a rise from silence counts as none).
    const later = result.transients.filter((t) => t > 1);
    expect(later.length).toBeGreaterThan(100);
    for (const t of later) expect(offKick(t, 128, 0.5)).toBeLessThan(0.012);
  });

  it('reads a loop with its kick on every other beat, 64 BPM, at its double, 128', async () => {
    const result = await analyzeFast(drumBuffer(64, 60), true);
    expect(Math.abs(result.bpm - 128)).toBeLessThanOrEqual(0.3);
  });

  it('gives 70 BPM, confidence 45 and energy LOW for silence', async () => {
    const result = await analyzeFast(silence(10));
    expect(result).toMatchObject({ bpm: 70, confidence: 45, energy: 'LOW', peak: 0 });
    expect(result.waveform).toHaveLength(8192);
  });

  it('in its tempo-only form leaves the overview empty and agrees with the full form', async () => {
    const buffer = drumBuffer(124, 20);
    const full = await analyzeFast(buffer);
    const quick = await analyzeFast(buffer, true);
    expect(quick).toMatchObject({
      energy: '—',
      waveform: [],
      bands: { low: [], mid: [], high: [] },
      transients: [],
    });
    expect([quick.bpm, quick.confidence, quick.downbeat]).toEqual([
      full.bpm,
      full.confidence,
      full.downbeat,
    ]);
  });

  it('draws the overview from the first channel only, while peak and tempo use both', async () => {
    const loop = drumBuffer(128, 12);
    const result = await analyzeFast(
      pcmBuffer([new Float32Array(loop.length), loop.getChannelData(1)], 44100),
    );
    expect(Math.max(...result.waveform, ...result.bands.low)).toBe(0);
    expect(result.peak).toBeGreaterThan(0.3);
    expect(Math.abs(result.bpm - 128)).toBeLessThanOrEqual(0.3);
  });

  it('scales each overview array to its own maximum', async () => {
    const result = await analyzeFast(drumBuffer(128, 10));
    for (const values of [result.waveform, result.bands.low, result.bands.mid, result.bands.high]) {
      expect(values).toHaveLength(8192);
      expect(Math.max(...values)).toBe(1);
    }
  });

  it('sizes the overview at 200 points a second within 8,192 and 160,000', () => {
    expect([10, 60, 20 * 60].map(overviewPoints)).toEqual([8192, 12000, 160000]);
  });
});

describe('pickTempo', () => {
  const scores = (entries: [number, number][]) => entries.map(([bpm, score]) => ({ bpm, score }));

  it.each([
    [
      'a strong double (above 0.72 × the best)',
      [
        [64, 1],
        [96, 0.5],
        [128, 0.8],
      ],
      128,
    ],
    [
      'a strong 1.5 × (the higher of the two)',
      [
        [80, 1],
        [120, 0.9],
        [160, 0.8],
      ],
      120,
    ],
    [
      'no reading above 0.72 × the best',
      [
        [64, 1],
        [96, 0.7],
        [128, 0.72],
      ],
      64,
    ],
    [
      'a best tempo of 95 or more',
      [
        [95, 1],
        [142.5, 0.9],
        [190, 0.9],
      ],
      95,
    ],
    [
      'a double only near, within 0.4',
      [
        [64, 1],
        [127.75, 0.9],
      ],
      127.8,
    ],
  ] as [string, [number, number][], number][])('half-tempo fix with %s', (_, table, bpm) => {
    expect(pickTempo(scores(table)).bpm).toBe(bpm);
  });

  it('keeps the lower tempo of equal scores and measures confidence against a rival', () => {
    // The rival lies more than 3 BPM from 126, 252 and 63: 128 is too close, 100 is not.
    const table = scores([
      [100, 0.2],
      [126, 0.5],
      [128, 0.5],
    ]);
    expect(pickTempo(table)).toEqual({ bpm: 126, confidence: 99 });
    expect(
      pickTempo(
        scores([
          [128, 0.5],
          [100, 0.4],
        ]),
      ).confidence,
    ).toBe(67);
    expect(pickTempo([])).toEqual({ bpm: 0, confidence: 45 });
  });
});
