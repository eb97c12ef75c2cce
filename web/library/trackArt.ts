// Track art: rings drawn from a generator seeded by the file name, so a track always looks
// the same; hue from its Camelot key, ring count from its tempo. Integer maths on 32 bits.
import { camelotHue as wheelHue } from '../analysis/camelot';

/** CSS pixels per side. */
export const ART_SIZE = 28;

/** 32-bit FNV-1a over the first UTF-16 unit of each code point of the name. */
export function artSeed(name: string): number {
  let h = 2166136261;
  for (const char of name) h = Math.imul(h ^ char.charCodeAt(0), 16777619) >>> 0;
  return h;
}

/** A generator of numbers in [0, 1) from a seed; each call moves it on. */
export function artRandom(seed: number): () => number {
  let h = seed >>> 0;
  return () => {
    const a = Math.imul(h ^ (h >>> 15), 2246822507);
    const b = Math.imul(h ^ (h >>> 13), 3266489909);
    h = (a ^ b) >>> 0;
    return h / 4294967296;
  };
}

/** A Camelot code's hue: 30° a step round the wheel from 1 at 0°; null for a malformed code. */
export function camelotHue(code: string): number | null {
  return /^(\d+)[AB]$/.test(code) ? wheelHue(code) : null;
}

/** 3 rings without a tempo; else one more per 5 BPM above 96, within 3 to 9. */
export function ringCount(bpm: number): number {
  if (!(bpm > 0)) return 3;
  return Math.min(9, Math.max(3, Math.round((bpm - 96) / 5)));
}

/** What drawing needs of a 2D context. */
export type ArtContext = Pick<
  CanvasRenderingContext2D,
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'fillRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'stroke'
>;

/** Draws the art in CSS pixels (the caller scales the context to the pixel ratio). */
export function drawTrackArt(ctx: ArtContext, track: string, bpm: number, camelot: string): void {
  const hue = camelotHue(camelot);
  const keyed = hue !== null;
  const bright = keyed && camelot.endsWith('B');
  const h = hue ?? 0;
  const ringSaturation = keyed ? (bright ? 75 : 60) : 0;
  ctx.fillStyle = `hsl(${h}, ${keyed ? 35 : 0}%, ${bright ? 15 : 10}%)`;
  ctx.fillRect(0, 0, ART_SIZE, ART_SIZE);

  const n = ringCount(bpm);
  const random = artRandom(artSeed(track));
  const cx = 9 + 10 * random();
  const cy = 9 + 10 * random();
  const phase = 2 * Math.PI * random();
  for (let s = n; s >= 1; s--) {
    const radius = (s / n) * ART_SIZE * 0.9;
    ctx.beginPath();
    let first = true;
    for (let t = 0; t <= 2 * Math.PI + 0.01; t += 0.08) {
      const w = 1 + 0.07 * Math.sin(4 * t + phase + 0.6 * s);
      const x = cx + Math.cos(t) * radius * w;
      const y = cy + Math.sin(t) * radius * w;
      if (first) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
      first = false;
    }
    const lightness = (bright ? 58 : 50) + (s % 3) * 7;
    const opacity = 0.4 + 0.5 * (1 - s / n);
    ctx.strokeStyle = `hsla(${h + (s % 2 === 1 ? 0 : 24)}, ${ringSaturation}%, ${lightness}%, ${opacity})`;
    ctx.lineWidth = s % 4 === 0 ? 1.6 : 0.8;
    ctx.stroke();
  }
}
