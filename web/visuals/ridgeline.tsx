// Ridgeline: the spectrum's recent history as stacked horizon lines, a row per sixteenth.
import {
  createModernScene,
  SCENE_BACKGROUND,
  SPECTRUM_POINTS,
  type ModernParams,
} from './modernScene';

export const RIDGELINE_ROWS = 34;

export interface RidgelineState {
  /** Stored spectra, newest first. */
  rows: Float32Array[];
  /** Seconds of the last stored row. */
  last: number;
}

export const setupRidgeline = (): RidgelineState => ({ rows: [], last: 0 });

/** Stores a copy of the spectrum once a sixteenth note (at 124 BPM without a tempo) passed. */
export function pushRidgelineRow(
  state: RidgelineState,
  t: number,
  bpm: number,
  spectrum: Float32Array,
): boolean {
  if (t - state.last <= 60 / (bpm || 124) / 4) return false;
  state.last = t;
  // The dropped row's buffer is reused for the new one.
  const row =
    state.rows.length >= RIDGELINE_ROWS
      ? (state.rows.pop() as Float32Array)
      : new Float32Array(SPECTRUM_POINTS);
  row.set(spectrum);
  state.rows.unshift(row);
  return true;
}

/** The bell that keeps the line's ends flat. */
const ENVELOPE = Float32Array.from({ length: SPECTRUM_POINTS }, (_, b) =>
  Math.exp(-(((b - 31.5) / 18) ** 2)),
);

function drawRidgeline(
  { g, w, h, t, music, bpm, accent, ink }: ModernParams,
  state: RidgelineState,
) {
  g.fillStyle = SCENE_BACKGROUND;
  g.fillRect(0, 0, w, h);
  pushRidgelineRow(state, t, bpm, music.spectrum);
  const n = state.rows.length;
  const gap = (h * 0.6) / RIDGELINE_ROWS;
  const x0 = 0.16 * w;
  const width = 0.68 * w;
  for (let u = n - 1; u >= 0; u--) {
    const y = 0.86 * h - u * gap;
    const data = u === 0 ? music.spectrum : state.rows[u];
    g.beginPath();
    g.moveTo(x0, y);
    for (let b = 0; b < SPECTRUM_POINTS; b++) {
      g.lineTo(x0 + (width * b) / 63, y - data[b] * ENVELOPE[b] * 0.16 * h);
    }
    g.lineTo(x0 + width, y);
    // Filled with the background so the row hides the rows behind it.
    g.fillStyle = SCENE_BACKGROUND;
    g.fill();
    g.strokeStyle = u === 0 ? accent(66, 0.95) : ink(0.75 - (u / n) * 0.6);
    g.lineWidth = u === 0 ? 1.6 : 1;
    g.stroke();
  }
}

export const RidgelineScene = createModernScene(
  'ridgeline',
  'Spectrum history as stacked horizon lines',
  setupRidgeline,
  drawRidgeline,
);
