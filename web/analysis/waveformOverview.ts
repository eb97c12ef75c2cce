// The deck's overview of the first channel: peak amplitude per point and three bands
// (below 200 Hz, 200 to 2,500 Hz, above 2,500 Hz), each scaled to its own maximum, and the
// track's energy class.
import { Biquad } from './biquad';
import type { Energy, WaveformBands } from './trackAnalysis';
import { yieldToPage } from './yieldToPage';

/** Points per second of audio, and the bounds: fine for short tracks, bounded for long ones. */
const POINTS_PER_SECOND = 200;
const MIN_POINTS = 8192;
const MAX_POINTS = 160_000;
/** Points between yields. */
const SLICE = 512;
const LOW_CORNER = 200;
const HIGH_CORNER = 2500;
/** A band that is nearly silent is not blown up to full scale. */
const MIN_SCALE = 0.01;

export interface WaveformOverview extends WaveformBands {
  waveform: number[];
}

export const overviewPoints = (duration: number) =>
  Math.min(MAX_POINTS, Math.max(MIN_POINTS, Math.ceil(duration * POINTS_PER_SECOND)));

function normalise(values: Float64Array): number[] {
  let max = MIN_SCALE;
  for (const value of values) max = Math.max(max, value);
  return Array.from(values, (value) => Math.min(1, value / max));
}

/**
 * The overview's pass over the channel, stopping every `SLICE` points: the page's thread
 * runs it between yields, a worker in one go.
 */
function* overviewPass(
  channel: Float32Array,
  duration: number,
  sampleRate: number,
): Generator<void, WaveformOverview> {
  const points = overviewPoints(duration);
  const length = channel.length;
  const [wave, low, mid, high] = [0, 1, 2, 3].map(() => new Float64Array(points));
  const section = (kind: 'lowpass' | 'highpass', corner: number) =>
    new Biquad(kind, corner, sampleRate);
  const low1 = section('lowpass', LOW_CORNER);
  const low2 = section('lowpass', LOW_CORNER);
  const mid1 = section('highpass', LOW_CORNER);
  const mid2 = section('highpass', LOW_CORNER);
  const mid3 = section('lowpass', HIGH_CORNER);
  const mid4 = section('lowpass', HIGH_CORNER);
  const high1 = section('highpass', HIGH_CORNER);
  const high2 = section('highpass', HIGH_CORNER);
  for (let j = 0; j < points; j++) {
    if (j > 0 && j % SLICE === 0) yield;
    let peak = 0;
    let lowPeak = 0;
    let midPeak = 0;
    let highPeak = 0;
    const end = Math.floor(((j + 1) * length) / points);
    for (let i = Math.floor((j * length) / points); i < end; i++) {
      const x = channel[i];
      peak = Math.max(peak, Math.abs(x));
      lowPeak = Math.max(lowPeak, Math.abs(low2.process(low1.process(x))));
      midPeak = Math.max(
        midPeak,
        Math.abs(mid4.process(mid3.process(mid2.process(mid1.process(x))))),
      );
      highPeak = Math.max(highPeak, Math.abs(high2.process(high1.process(x))));
    }
    wave[j] = peak;
    low[j] = lowPeak;
    mid[j] = midPeak;
    high[j] = highPeak;
  }
  return {
    waveform: normalise(wave),
    low: normalise(low),
    mid: normalise(mid),
    high: normalise(high),
  };
}

/** The overview on the page's thread, handing it back between slices. */
export async function waveformOverview(
  channel: Float32Array,
  duration: number,
  sampleRate: number,
): Promise<WaveformOverview> {
  const pass = overviewPass(channel, duration, sampleRate);
  for (let step = pass.next(); ; step = pass.next()) {
    if (step.done) return step.value;
    await yieldToPage();
  }
}

/** The overview in one go, for a worker. */
export function waveformOverviewNow(
  channel: Float32Array,
  duration: number,
  sampleRate: number,
): WaveformOverview {
  const pass = overviewPass(channel, duration, sampleRate);
  for (let step = pass.next(); ; step = pass.next()) if (step.done) return step.value;
}

/** Energy class from the root mean square of the first channel. */
export function energyClass(channel: Float32Array): Energy {
  let sum = 0;
  for (const x of channel) sum += x * x;
  const rms = Math.sqrt(sum / Math.max(1, channel.length));
  return rms > 0.22 ? 'HIGH' : rms > 0.12 ? 'MED' : 'LOW';
}
