// 4D Origami: a luminous membrane of 18 × 18 cells folded by waves, turning through a
// bar-long phase, with a glowing rim.
import { SpectrumCanvas } from './spectrumCanvas';
import { createGlowLayer, spreadAlpha, type GlowLayer } from './glowLayer';
import { CLOCK_STEP } from './memoryTunnel';
import { band, ease, hsla, type Paint, type SceneProps } from './sceneKit';

const SIDE = 19;

export interface OrigamiState {
  c: number;
  bass: number;
  mids: number;
  air: number;
  previousBass: number;
  pulse: number;
  /** Clock units per bar (the scene restarts when the tempo changes). */
  barLength: number;
}

export const createOrigami = (bpm: number): OrigamiState => ({
  c: 0,
  bass: 0,
  mids: 0,
  air: 0,
  previousBass: 0,
  pulse: 0,
  barLength: bpm ? 1920 / bpm : 16,
});

/** One drawn frame: clock, bands and the hit's pulse. */
export function stepOrigami(state: OrigamiState, bytes: Uint8Array): void {
  state.c += CLOCK_STEP;
  state.bass = ease(state.bass, band(bytes, 2, 12), 0.54);
  state.mids = ease(state.mids, band(bytes, 12, 70), 0.31);
  state.air = ease(state.air, band(bytes, 90, 280), 0.154);
  const rise = Math.max(0, state.bass - state.previousBass);
  state.previousBass = state.bass;
  if (rise > 0.018) state.pulse = Math.min(1, 0.5 + 5 * rise);
  state.pulse *= 0.774;
}

const px = new Float32Array(SIDE * SIDE);
const py = new Float32Array(SIDE * SIDE);
const pz = new Float32Array(SIDE * SIDE);

/** Screen points and heights of the membrane for this frame. */
function foldMembrane(state: OrigamiState, w: number, h: number) {
  const { c, bass, mids, air, pulse } = state;
  const Z = Math.min(w, h);
  const f = (c % state.barLength) / state.barLength;
  const C = 0.055 * c + 0.32 * Math.sin(2 * Math.PI * f);
  const e = 0.07 * c;
  for (let i = 0; i < SIDE; i++) {
    for (let j = 0; j < SIDE; j++) {
      const x0 = (j / 18 - 0.5) * 2;
      const y0 = (i / 18 - 0.5) * 2;
      const qx = x0 * Math.cos(C) + y0 * Math.sin(C);
      const qy = y0 * Math.cos(C) - x0 * Math.sin(C);
      const A = Math.sin(3.1 * qx + c * (0.28 + 0.18 * mids)) * (0.16 + 0.13 * mids);
      const B = Math.cos(2.35 * qy - 0.19 * c) * (0.11 + 0.08 * bass);
      const F = (qx * qx - qy * qy) * Math.sin(2 * Math.PI * f) * 0.11;
      const P = pulse * Math.cos(5.2 * Math.hypot(x0, y0) - 2.1 * c) * 0.16;
      const R = Math.sin(6.2 * (x0 + y0) + 0.7 * c) * air * 0.055;
      const G =
        Math.exp(-((x0 - 0.82) ** 2 + (y0 + 0.82) ** 2) * 7.5) *
        (0.13 + 0.035 * Math.sin(0.22 * c));
      const z = Math.max(-0.48, Math.min(0.48, A + B + F + P + R + G));
      const p = 1 / (1.45 - 0.25 * z);
      const at = i * SIDE + j;
      px[at] = 0.4 * w + (x0 * Math.cos(e) - y0 * Math.sin(e)) * p * Z * 0.6;
      py[at] = 0.65 * h + ((x0 * Math.sin(e) + y0 * Math.cos(e)) * p * 0.44 - 0.32 * z) * Z * 0.72;
      pz[at] = z;
    }
  }
  return f;
}

function rimPath(g: Paint, dy: number) {
  g.beginPath();
  g.moveTo(px[0], py[0] + dy);
  for (let j = 1; j < SIDE; j++) g.lineTo(px[j], py[j] + dy);
  for (let i = 1; i < SIDE; i++) g.lineTo(px[i * SIDE + 18], py[i * SIDE + 18] + dy);
  for (let j = 17; j >= 0; j--) g.lineTo(px[18 * SIDE + j], py[18 * SIDE + j] + dy);
  for (let i = 17; i > 0; i--) g.lineTo(px[i * SIDE], py[i * SIDE] + dy);
  g.closePath();
}

function drawOrigami(
  g: Paint,
  glow: GlowLayer | null,
  state: OrigamiState,
  w: number,
  h: number,
  blend: number,
) {
  const ratio = g.getTransform().a;
  const { bass, mids, air, pulse } = state;
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = 'rgba(3,2,8,.328)';
  g.fillRect(0, 0, w, h);
  const f = foldMembrane(state, w, h);
  g.globalCompositeOperation = 'lighter';
  g.lineWidth = 0.38 + 0.42 * pulse;
  const fillAlpha = 0.055 + 0.17 * mids + 0.055 * pulse;
  for (let i = 17; i >= 0; i--) {
    for (let j = 0; j < 18; j++) {
      const a = i * SIDE + j;
      const b = a + 1;
      const d = a + SIDE;
      const cc = d + 1;
      const m = (pz[a] + pz[b] + pz[cc] + pz[d]) / 4;
      const hue = (((175 + 130 * blend + 8 * j - 5 * i + 80 * f) % 360) + 360) % 360;
      g.beginPath();
      g.moveTo(px[a], py[a]);
      g.lineTo(px[b], py[b]);
      g.lineTo(px[cc], py[cc]);
      g.lineTo(px[d], py[d]);
      g.closePath();
      g.fillStyle = hsla(hue, 58, 28 + 20 * m + 18 * bass, fillAlpha);
      g.fill();
      g.strokeStyle = hsla(
        (hue + 100 * air) % 360,
        58,
        65 + 20 * air,
        0.065 + 0.3 * air + 0.15 * pulse,
      );
      g.stroke();
    }
  }
  // The rim's glows (blur 5 and 7.5) from the quarter-resolution layer: a shadow blur of
  // a shape this size costs more than all the cells together.
  const shade = (315 + 70 * blend) % 360;
  const rimWidth = 1.8 + 0.8 * pulse;
  if (glow) {
    const layer = glow.begin(w, h, ratio);
    layer.lineJoin = 'round';
    rimPath(layer, 4);
    layer.strokeStyle = hsla(shade, 58, 48, spreadAlpha(0.5, 3, 5));
    layer.lineWidth = 3 + 2 * 5;
    layer.stroke();
    rimPath(layer, 0);
    layer.strokeStyle = hsla(185 + 115 * blend, 58, 66, spreadAlpha(0.85, rimWidth, 7.5));
    layer.lineWidth = rimWidth + 2 * 7.5;
    layer.stroke();
    glow.composite(g, 'lighter');
  }
  rimPath(g, 4);
  g.strokeStyle = hsla(shade, 58, 42, 0.42);
  g.lineWidth = 3;
  g.stroke();
  rimPath(g, 0);
  g.strokeStyle = hsla(175 + 120 * blend, 58, 84, 0.68 + 0.22 * air);
  g.lineWidth = rimWidth;
  g.stroke();
  g.globalCompositeOperation = 'source-over';
}

export function FourthOrigamiScene(props: SceneProps) {
  return (
    <SpectrumCanvas
      scene={props}
      name="fourth-origami"
      label="A luminous dimensional membrane moving through curved space"
      cap={1.6}
      // A tempo change starts the membrane over with a fresh clock.
      restartOnTempo
      start={(g, { bpm }) => {
        const state = createOrigami(bpm);
        const glow = createGlowLayer();
        return ({ bytes, w, h, blend }) => {
          stepOrigami(state, bytes);
          drawOrigami(g, glow, state, w, h, blend);
        };
      }}
    />
  );
}
