// Drawing the scope's waveform: the analysis's three band overviews with a short peak hold,
// each scaled to its own loud level, as mirrored envelopes on canvas tiles.
import type { TrackAnalysis } from './deckTypes';

export type ScopeBand = 'low' | 'mid' | 'high';

/** Drawn in this order: colour and share of the half height at full level. */
export const SCOPE_BANDS: readonly { band: ScopeBand; colour: string; height: number }[] = [
  { band: 'low', colour: '#126ef8', height: 0.96 },
  { band: 'mid', colour: '#e38a00', height: 0.7 },
  { band: 'high', colour: '#f4f5f1', height: 0.46 },
];

/** Peak-hold release (s): a hit stays visible for about this long. */
const RELEASE = 0.07;
/** The reference level is the 99th percentile of at most this many sampled values. */
const REFERENCE_SAMPLES = 16384;
const REFERENCE_QUANTILE = 0.99;
const MIN_REFERENCE = 0.0001;
/** Levels below the reference are lifted by this power, so quiet parts still show. */
const LEVEL_CURVE = 0.65;
/** The thinnest envelope drawn (canvas px either side of the centre line). */
const MIN_HEIGHT = 0.5;

export interface ScopeEnvelopes {
  bands: Record<ScopeBand, Float32Array>;
  reference: Record<ScopeBand, number>;
}

const cache = new WeakMap<object, ScopeEnvelopes>();

function hold(values: readonly number[], release: number): Float32Array {
  const held = new Float32Array(values.length);
  let last = 0;
  for (let k = 0; k < values.length; k++) {
    last = Math.max(values[k] || 0, last * release);
    held[k] = last;
  }
  return held;
}

function referenceOf(held: Float32Array): number {
  const step = Math.max(1, Math.floor(held.length / REFERENCE_SAMPLES));
  const sampled: number[] = [];
  for (let k = 0; k < held.length; k += step) sampled.push(held[k]);
  if (sampled.length === 0) return 1;
  sampled.sort((a, b) => a - b);
  const level = sampled[Math.floor((sampled.length - 1) * REFERENCE_QUANTILE)];
  return level > 0 ? Math.max(MIN_REFERENCE, level) : 1;
}

/** The held bands and their reference levels, computed once per analysis. */
export function scopeEnvelopes(analysis: TrackAnalysis): ScopeEnvelopes {
  const source = analysis.bands ?? { low: [], mid: [], high: [] };
  const cached = cache.get(source);
  if (cached) return cached;
  const count = source.low.length;
  const release = Math.exp(-((analysis.duration ?? 0) / Math.max(1, count)) / RELEASE);
  const bands = {} as Record<ScopeBand, Float32Array>;
  const reference = {} as Record<ScopeBand, number>;
  for (const { band } of SCOPE_BANDS) {
    bands[band] = hold(source[band] ?? [], release);
    reference[band] = referenceOf(bands[band]);
  }
  const envelopes = { bands, reference };
  cache.set(source, envelopes);
  return envelopes;
}

/** What a tile draws on: the canvas 2D context's path calls. */
export type TileCanvas = Pick<
  CanvasRenderingContext2D,
  'beginPath' | 'moveTo' | 'lineTo' | 'closePath' | 'fill' | 'fillStyle'
>;

/**
 * Draws the track from `start` (s) at `secondsPerPixel` into `width` × `height` canvas
 * pixels: per band one closed path, mirrored about the centre line. Columns past the
 * track's end stay empty.
 */
export function drawScopeTile(
  canvas: TileCanvas,
  analysis: TrackAnalysis,
  start: number,
  secondsPerPixel: number,
  width: number,
  height: number,
): void {
  const { bands, reference } = scopeEnvelopes(analysis);
  const duration = analysis.duration ?? 0;
  const count = bands.low.length;
  const columns = Math.min(width, Math.ceil((duration - start) / secondsPerPixel));
  if (count === 0 || !(columns > 0)) return;
  const centre = height / 2;
  const heights = new Float32Array(columns);
  for (const { band, colour, height: share } of SCOPE_BANDS) {
    const held = bands[band];
    const n = held.length;
    for (let x = 0; x < columns; x++) {
      const spanStart = start + x * secondsPerPixel;
      const from = Math.max(0, Math.floor((spanStart * n) / duration));
      const to = Math.min(
        n,
        Math.max(from + 1, Math.ceil(((spanStart + secondsPerPixel) * n) / duration)),
      );
      let level = 0;
      for (let k = from; k < to; k++) if (held[k] > level) level = held[k];
      const curve = Math.min(1, level / reference[band]) ** LEVEL_CURVE;
      heights[x] = Math.max(MIN_HEIGHT, curve * share * centre);
    }
    canvas.fillStyle = colour;
    canvas.beginPath();
    canvas.moveTo(0, centre - heights[0]);
    for (let x = 0; x < columns; x++) canvas.lineTo(x + 0.5, centre - heights[x]);
    canvas.lineTo(columns, centre - heights[columns - 1]);
    canvas.lineTo(columns, centre + heights[columns - 1]);
    for (let x = columns - 1; x >= 0; x--) canvas.lineTo(x + 0.5, centre + heights[x]);
    canvas.lineTo(0, centre + heights[0]);
    canvas.closePath();
    canvas.fill();
  }
}

/** A grid notch: a bar line, or the half-bar mark between two. */
export interface Notch {
  time: number;
  bar: boolean;
}

/** Bar and half-bar notches of the regular grid from the downbeat, within [from, to]. */
export function gridNotches(analysis: TrackAnalysis, from: number, to: number): Notch[] {
  const bar = 240 / analysis.bpm;
  const notches: Notch[] = [];
  for (let k = Math.floor((from - analysis.downbeat) / bar); ; k++) {
    const time = analysis.downbeat + k * bar;
    if (time > to) break;
    if (time >= from) notches.push({ time, bar: true });
    const half = time + bar / 2;
    if (half >= from && half <= to) notches.push({ time: half, bar: false });
  }
  return notches;
}

/** Colours of the bar and half-bar notches. */
export interface NotchColours {
  bar: string;
  half: string;
}

/** A half-bar notch covers the middle 30 % of the height; a bar notch all of it. */
const HALF_NOTCH_SHARE = 0.3;

/**
 * Draws the grid notches of the tile from `start` (s) at `secondsPerPixel` over its
 * waveform, each `lineWidth` canvas pixels wide. They are part of the tile, so moving the
 * row never repaints them one by one. Returns how many bar notches it drew.
 */
export function drawGridNotches(
  canvas: Pick<CanvasRenderingContext2D, 'fillRect' | 'fillStyle'>,
  analysis: TrackAnalysis,
  start: number,
  secondsPerPixel: number,
  size: { width: number; height: number; lineWidth: number },
  colours: NotchColours,
): number {
  if (!(analysis.bpm > 0)) return 0;
  const { width, height, lineWidth } = size;
  let bars = 0;
  const halfHeight = height * HALF_NOTCH_SHARE;
  for (const notch of gridNotches(analysis, start, start + width * secondsPerPixel)) {
    const x = Math.round((notch.time - start) / secondsPerPixel);
    canvas.fillStyle = notch.bar ? colours.bar : colours.half;
    if (notch.bar) canvas.fillRect(x, 0, lineWidth, height);
    else canvas.fillRect(x, (height - halfHeight) / 2, lineWidth, halfHeight);
    if (notch.bar && x < width) bars += 1;
  }
  return bars;
}
