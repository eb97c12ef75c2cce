// Dot Field: a grid of dots rippled by a ring from each kick.
import { createModernScene, SCENE_BACKGROUND, type ModernParams } from './modernScene';
import { TAU } from './sceneKit';
import { hash2 } from './sceneNoise';

/** Seconds a ring lives. */
export const RING_LIFE = 2.5;

export interface Ring {
  born: number;
  /** Centre as fractions of the canvas. */
  x: number;
  y: number;
}

export interface DotFieldState {
  rings: Ring[];
}

export const setupDotField = (): DotFieldState => ({ rings: [] });

/** A ring on each onset near the middle; rings older than 2.5 s go. */
export function updateDotField(state: DotFieldState, t: number, onset: boolean): void {
  if (onset) {
    state.rings.push({
      born: t,
      x: 0.5 + (hash2(t, 1) - 0.5) * 0.3,
      y: 0.5 + (hash2(1, t) - 0.5) * 0.3,
    });
  }
  state.rings = state.rings.filter((ring) => t - ring.born <= RING_LIFE);
}

/** How strongly the rings light a point (x, y as fractions; `aspect` = h ÷ w). */
export function ringLight(rings: readonly Ring[], t: number, x: number, y: number, aspect: number) {
  let v = 0;
  for (const ring of rings) {
    const age = t - ring.born;
    const d = Math.hypot(x - ring.x, (y - ring.y) * aspect);
    const r = 0.05 + age * 0.45;
    v += Math.exp(-((d - r) ** 2) * 900) * (1 - age / RING_LIFE);
  }
  return v;
}

function drawDotField({ g, w, h, t, music, accent, ink }: ModernParams, state: DotFieldState) {
  g.fillStyle = SCENE_BACKGROUND;
  g.fillRect(0, 0, w, h);
  updateDotField(state, t, music.onset);
  const spacing = Math.max(14, w / 46);
  const tick = Math.floor(8 * t);
  // Neighbouring dots mostly share a colour: one fill per run of equal colours.
  let style = '';
  g.beginPath();
  for (let y = spacing / 2; y < h; y += spacing) {
    for (let x = spacing / 2; x < w; x += spacing) {
      const v = ringLight(state.rings, t, x / w, y / h, h / w);
      const sparkle = hash2(Math.floor(x), Math.floor(y + tick)) < music.hat * 0.05;
      const colour = sparkle
        ? accent(70)
        : v > 0.15
          ? accent(64, Math.round(Math.min(1, v) * 100) / 100)
          : ink(Math.round((0.32 + 0.5 * v + 0.4 * music.kick) * 100) / 100);
      if (colour !== style) {
        if (style) g.fill();
        g.beginPath();
        g.fillStyle = colour;
        style = colour;
      }
      const radius = 1.2 + 3.2 * v + 0.6 * music.bass + 0.8 * music.kick;
      g.moveTo(x + radius, y);
      g.arc(x, y, radius, 0, TAU);
    }
  }
  if (style) g.fill();
}

export const DotFieldScene = createModernScene(
  'dot-field',
  'A grid of dots rippled by each kick',
  setupDotField,
  drawDotField,
);
