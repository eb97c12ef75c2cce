// Halftone Sun: a sun in halftone dots with drifting stripes and a glowing horizon band.
import { createModernScene, type ModernParams } from './modernScene';
import { TAU } from './sceneKit';

/** A cell's brightness: the sun's disc, cut by stripes below its centre, plus the band. */
export function halftoneValue(
  x: number,
  y: number,
  w: number,
  h: number,
  t: number,
  kick: number,
  mid: number,
): number {
  const radius = Math.min(w, h) * (0.36 + 0.03 * kick);
  const cy = 0.56 * h;
  let v = Math.pow(Math.max(0, 1 - Math.hypot(x - 0.5 * w, y - cy) / radius), 1.2);
  if (y > cy && Math.sin((40 * y) / h - 1.2 * t) > 0.6) v = 0;
  return v + Math.max(0, 0.12 - Math.abs(y - 0.78 * h) / h) * 2 * mid;
}

function drawHalftone({ g, w, h, t, music, accent, ink }: ModernParams) {
  g.fillStyle = '#050507';
  g.fillRect(0, 0, w, h);
  const s = Math.max(9, w / 70);
  let style = '';
  g.beginPath();
  for (let y = s / 2; y < h; y += s) {
    for (let x = s / 2 + ((y / s) % 2) * (s / 2); x < w; x += s) {
      const v = halftoneValue(x, y, w, h, t, music.kick, music.mid);
      if (v <= 0.01) continue;
      // Colours rounded so that neighbouring dots share one fill.
      const colour =
        v > 0.55 ? accent(Math.round(60 + 14 * v)) : ink(Math.round((0.25 + 0.6 * v) * 50) / 50);
      if (colour !== style) {
        if (style) g.fill();
        g.beginPath();
        g.fillStyle = colour;
        style = colour;
      }
      const radius = s * 0.5 * Math.min(1, v * (1 + 0.5 * music.kick));
      g.moveTo(x + radius, y);
      g.arc(x, y, radius, 0, TAU);
    }
  }
  if (style) g.fill();
}

export const HalftoneSunScene = createModernScene(
  'halftone-sun',
  'A sun drawn in halftone dots',
  () => null,
  drawHalftone,
);
