// Flow: particles drifting on a slow noise current, faster with the bass and each kick.
import { createModernScene, type ModernParams } from './modernScene';
import type { Music } from './modernScene';
import { valueNoise } from './sceneNoise';

export const FLOW_PARTICLES = 2600;

export interface FlowState {
  x: Float32Array;
  y: Float32Array;
  /** Positions before the last step. */
  fromX: Float32Array;
  fromY: Float32Array;
  /** 1 for the accent-coloured 12 %. */
  accent: Uint8Array;
  /** 1 when the last step left the canvas and the particle started anew (nothing drawn). */
  reborn: Uint8Array;
}

export function setupFlow(w: number, h: number, random: () => number = Math.random): FlowState {
  const state: FlowState = {
    x: new Float32Array(FLOW_PARTICLES),
    y: new Float32Array(FLOW_PARTICLES),
    fromX: new Float32Array(FLOW_PARTICLES),
    fromY: new Float32Array(FLOW_PARTICLES),
    accent: new Uint8Array(FLOW_PARTICLES),
    reborn: new Uint8Array(FLOW_PARTICLES),
  };
  for (let i = 0; i < FLOW_PARTICLES; i++) {
    state.x[i] = random() * w;
    state.y[i] = random() * h;
    state.accent[i] = random() < 0.12 ? 1 : 0;
  }
  return state;
}

/** Moves every particle one step along the current; one that leaves starts anew. */
export function stepFlow(
  state: FlowState,
  w: number,
  h: number,
  t: number,
  music: Pick<Music, 'bass' | 'kick'>,
  random: () => number = Math.random,
): void {
  const speed = 0.6 + 2.4 * music.bass + 3 * music.kick;
  const s = 2.4 / w;
  for (let i = 0; i < FLOW_PARTICLES; i++) {
    const x = state.x[i];
    const y = state.y[i];
    const direction = valueNoise(x * s, y * s + 0.06 * t) * 4 * Math.PI;
    const nx = x + Math.cos(direction) * speed;
    const ny = y + Math.sin(direction) * speed;
    state.fromX[i] = x;
    state.fromY[i] = y;
    if (nx < 0 || nx > w || ny < 0 || ny > h) {
      state.x[i] = random() * w;
      state.y[i] = random() * h;
      state.reborn[i] = 1;
    } else {
      state.x[i] = nx;
      state.y[i] = ny;
      state.reborn[i] = 0;
    }
  }
}

function drawFlow({ g, w, h, t, music, accent, ink }: ModernParams, state: FlowState) {
  g.fillStyle = 'rgba(5,5,7,.12)';
  g.fillRect(0, 0, w, h);
  stepFlow(state, w, h, t, music);
  g.lineWidth = 0.8;
  // All segments of one colour in one path: one stroke each instead of 2,600.
  for (const accented of [0, 1]) {
    g.beginPath();
    for (let i = 0; i < FLOW_PARTICLES; i++) {
      if (state.reborn[i] || state.accent[i] !== accented) continue;
      g.moveTo(state.fromX[i], state.fromY[i]);
      g.lineTo(state.x[i], state.y[i]);
    }
    g.strokeStyle = accented ? accent(66, 0.8) : ink(0.35 + 0.35 * music.kick);
    g.stroke();
  }
}

export const FlowScene = createModernScene(
  'flow',
  'Particles drifting on a slow current',
  (w, h) => setupFlow(w, h),
  drawFlow,
);
