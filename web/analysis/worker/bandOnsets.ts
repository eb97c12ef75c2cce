// Band energies and their onsets over the worker's samples, for the kick phase and bar phase
// searches. Runs inside the analysis worker only.

/** The worker's sample rate (Hz). */
export const RATE = 44100;
/** Samples per energy frame. */
const HOP = 256;
/** Seconds per energy frame. */
export const FRAME_SECONDS = HOP / RATE;

/** Corners (Hz) of the three one-pole low-passes that split the bands. */
const LOW_CORNER = 180;
const MID_CORNER = 2400;
const SUB_CORNER = 35;

export interface BandEnergies {
  low: Float64Array;
  mid: Float64Array;
  high: Float64Array;
  full: Float64Array;
}

const onePole = (corner: number) => 1 - Math.exp((-2 * Math.PI * corner) / RATE);

/**
 * Log energy per frame of the kick band (35–180 Hz), the middle (180–2,400 Hz), the top
 * and the whole signal; the last frame may be short.
 */
export function bandEnergies(samples: Float32Array): BandEnergies {
  const frames = Math.ceil(samples.length / HOP);
  const energies: BandEnergies = {
    low: new Float64Array(frames),
    mid: new Float64Array(frames),
    high: new Float64Array(frames),
    full: new Float64Array(frames),
  };
  const aLow = onePole(LOW_CORNER);
  const aMid = onePole(MID_CORNER);
  const aSub = onePole(SUB_CORNER);
  let low = 0;
  let mid = 0;
  let sub = 0;
  for (let f = 0; f < frames; f++) {
    let sumLow = 0;
    let sumMid = 0;
    let sumHigh = 0;
    let sumFull = 0;
    const start = f * HOP;
    const end = Math.min(samples.length, start + HOP);
    for (let i = start; i < end; i++) {
      const x = samples[i];
      low += aLow * (x - low);
      mid += aMid * (x - mid);
      sub += aSub * (x - sub);
      const lowBand = low - sub;
      const midBand = mid - low;
      const highBand = x - mid;
      sumLow += lowBand * lowBand;
      sumMid += midBand * midBand;
      sumHigh += highBand * highBand;
      sumFull += x * x;
    }
    const n = end - start;
    energies.low[f] = Math.log1p((12000 * sumLow) / n);
    energies.mid[f] = Math.log1p((7000 * sumMid) / n);
    energies.high[f] = Math.log1p((5000 * sumHigh) / n);
    energies.full[f] = Math.log1p((5000 * sumFull) / n);
  }
  return energies;
}

/** Rise of an energy curve above its slowly following floor. */
export function onsetCurve(energy: Float64Array): Float64Array {
  const onset = new Float64Array(energy.length);
  let floor = energy[0] ?? 0;
  for (let i = 1; i < energy.length; i++) {
    floor = 0.82 * floor + 0.18 * energy[i - 1];
    onset[i] = Math.max(0, energy[i] - floor);
  }
  return onset;
}

/** The strongest onset within three frames of time t, weighted down with distance. */
export function localPeak(onset: Float64Array, t: number): number {
  const centre = Math.round(t / FRAME_SECONDS);
  let best = 0;
  for (let o = -3; o <= 3; o++) {
    const i = centre + o;
    if (i < 0 || i >= onset.length) continue;
    best = Math.max(best, onset[i] * (1 - 0.1 * Math.abs(o)));
  }
  return best;
}
