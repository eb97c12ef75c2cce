// Memory Tunnel: the recent spectrum as rings of a tunnel, the newest nearest, bent bar
// by bar, with a dark core and sparks on each hit.
import { SpectrumCanvas } from './spectrumCanvas';
import { band, dropSpent, ease, hsla, TAU, type Paint, type SceneProps } from './sceneKit';

export const TUNNEL_ROWS = 42;
export const TUNNEL_VALUES = 48;
/** Clock advance per drawn frame, shared by the three membrane-and-creature scenes. */
export const CLOCK_STEP = 0.028;

export interface TunnelParticle {
  angle: number;
  radius: number;
  speed: number;
  life: number;
  hue: number;
  size: number;
}

export interface TunnelState {
  c: number;
  bass: number;
  mids: number;
  air: number;
  previousBass: number;
  pulse: number;
  /** Newest row first. */
  history: Float32Array[];
  /** Clock of the last history row. */
  lastRow: number;
  particles: TunnelParticle[];
  /** Clock units per bar, fixed at activation. */
  barLength: number;
}

export function createTunnel(bpm: number): TunnelState {
  return {
    c: 0,
    bass: 0,
    mids: 0,
    air: 0,
    previousBass: 0,
    pulse: 0,
    history: Array.from({ length: TUNNEL_ROWS }, () => new Float32Array(TUNNEL_VALUES)),
    lastRow: 0,
    particles: [],
    barLength: bpm ? 1920 / bpm : 16,
  };
}

/** One drawn frame: clock, bands, hit and its particles, history row, particle motion. */
export function stepTunnel(
  state: TunnelState,
  bytes: Uint8Array,
  blend: number,
  random: () => number = Math.random,
): void {
  state.c += CLOCK_STEP;
  state.bass = ease(state.bass, band(bytes, 2, 12), 0.51);
  state.mids = ease(state.mids, band(bytes, 12, 70), 0.294);
  state.air = ease(state.air, band(bytes, 90, 280), 0.154);
  const rise = Math.max(0, state.bass - state.previousBass);
  state.previousBass = state.bass;
  if (rise > 0.018 && state.pulse < 0.2) {
    state.pulse = 1;
    for (let i = 0; i < 16; i++) {
      state.particles.push({
        angle: random() * TAU,
        radius: 0.04 + 0.1 * random(),
        speed: 0.005 + 0.014 * random(),
        life: 1,
        hue: (165 + 140 * blend + 75 * random()) % 360,
        size: 0.5 + 1.8 * random(),
      });
    }
  }
  state.pulse *= 0.74;
  if (state.c - state.lastRow > 0.085) {
    state.lastRow = state.c;
    const row = state.history.pop() as Float32Array;
    for (let i = 0; i < TUNNEL_VALUES; i++) {
      const j = 2 + Math.floor(Math.pow(i / 47, 1.8) * 250);
      row[i] = (bytes[j] + bytes[j + 1] + bytes[j + 2]) / 765;
    }
    state.history.unshift(row);
  }
  for (const particle of state.particles) {
    particle.radius += 2 * particle.speed * (1 + 2 * state.bass);
    particle.life -= 0.036;
  }
  dropSpent(state.particles);
}

/** The section of the bar (0..3) and the phase within it, from the clock. */
export function tunnelSection(c: number, barLength: number) {
  return { section: Math.floor(c / barLength) % 4, phase: (c % barLength) / barLength };
}

/** One ring's points (at most 40), reused frame after frame. */
const points = new Float32Array(2 * 40);

function ringPath(g: Paint, points: Float32Array, count: number, dx: number, dy: number) {
  g.beginPath();
  g.moveTo(points[0] + dx, points[1] + dy);
  for (let e = 1; e < count; e++) g.lineTo(points[2 * e] + dx, points[2 * e + 1] + dy);
}

function drawTunnel(g: Paint, state: TunnelState, w: number, h: number, blend: number) {
  const { c, mids, bass, pulse } = state;
  const Z = Math.min(w, h);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = 'rgba(3,3,9,.243)';
  g.fillRect(0, 0, w, h);
  g.save();
  g.translate(0.41 * w, 0.59 * h);
  const { section, phase } = tunnelSection(c, state.barLength);
  const s = Math.sin(Math.PI * phase);
  if (section === 1) g.rotate(0.22 * s);
  else if (section === 2) g.scale(1, 1 - 0.32 * s);
  else if (section === 3) g.transform(1, 0.16 * s, -0.1 * s, 1, 0, 0);
  g.globalCompositeOperation = 'lighter';
  for (let row = TUNNEL_ROWS - 1; row >= 0; row--) {
    const T = 1 - row / 41;
    const N = Z * (0.035 + 0.56 * T) * (1 + 0.06 * pulse * (1 - T));
    const q = 0.045 + 0.34 * T;
    const Y = c * (0.08 + 0.4 * mids) + 0.045 * row;
    const K = 30 + 3 * (row % 4);
    const s0 = (((0.137 * row + 0.4 * Math.sin(0.31 * row)) % 1) + 1) % 1;
    const ox = Math.sin(0.23 * row + 0.22 * c) * Z * T * 0.085;
    const oy = Math.cos(0.17 * row - 0.16 * c) * Z * T * 0.055;
    const wobble = Math.sin(0.17 * c + 0.27 * row) * (0.04 + 0.12 * mids);
    const values = state.history[row];
    for (let e = 0; e <= K; e++) {
      const u = (s0 + e / 48) % 1;
      const v = values[Math.floor(48 * u) % 48];
      const a = TAU * u + Y + wobble * Math.sin(2 * TAU * u);
      const rho = N * (1 + v * (0.11 + 0.3 * T) + 0.05 * bass);
      points[2 * e] = ox + Math.cos(a) * rho * (1 + 0.14 * mids * Math.sin(3 * a + 0.2 * row));
      points[2 * e + 1] = oy + Math.sin(a) * rho * (0.42 + 0.2 * T) * (1 + 0.12 * v);
    }
    const g0 =
      (((175 + 125 * blend + 8 * row + 28 * Math.sin(0.3 * c + 0.2 * row)) % 360) + 360) % 360;
    g.lineWidth = 0.6 + 1.7 * T + 1.4 * pulse;
    if (row % 3 === 0) {
      ringPath(g, points, K + 1, -2.5 * T, 1.5 * T);
      g.strokeStyle = hsla((g0 + 95) % 360, 58, 72, 0.3 * q);
      g.stroke();
      ringPath(g, points, K + 1, 2.5 * T, -1.5 * T);
      g.strokeStyle = hsla((g0 + 210) % 360, 58, 72, 0.26 * q);
      g.stroke();
    }
    ringPath(g, points, K + 1, 0, 0);
    g.strokeStyle = hsla(g0, 58, 60 + 24 * T, q);
    g.stroke();
  }
  if (pulse > 0.08) {
    g.globalCompositeOperation = 'source-over';
    const core = g.createRadialGradient(0, 0, Z * 0.02, 0, 0, Z * (0.08 + 0.16 * pulse));
    core.addColorStop(0, `rgba(0,0,0,${0.92 * pulse})`);
    core.addColorStop(0.55, `rgba(4,2,12,${0.65 * pulse})`);
    core.addColorStop(1, 'rgba(0,0,0,0)');
    g.fillStyle = core;
    g.beginPath();
    g.arc(0, 0, Z * (0.1 + 0.17 * pulse), 0, TAU);
    g.fill();
    g.globalCompositeOperation = 'lighter';
  }
  for (const particle of state.particles) {
    const a = particle.angle + 0.1 * c;
    g.fillStyle = hsla(
      particle.hue,
      58,
      82,
      Math.max(0, particle.life) * (0.35 + 0.65 * state.air),
    );
    g.beginPath();
    g.arc(
      Math.cos(a) * Z * particle.radius,
      0.58 * Math.sin(a) * Z * particle.radius,
      particle.size * (0.7 + particle.life),
      0,
      TAU,
    );
    g.fill();
  }
  g.restore();
  g.globalCompositeOperation = 'source-over';
}

export function MemoryTunnelScene(props: SceneProps) {
  return (
    <SpectrumCanvas
      scene={props}
      name="memory-tunnel"
      label="Recent frequency history rendered as a colorful reactive memory tunnel"
      cap={1.5}
      start={(g, { bpm }) => {
        // The bar length is the tempo's at activation; a later change keeps it.
        const state = createTunnel(bpm);
        return ({ bytes, w, h, blend }) => {
          stepTunnel(state, bytes, blend);
          drawTunnel(g, state, w, h, blend);
        };
      }}
    />
  );
}
