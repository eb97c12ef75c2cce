// Infinite Kaleidoscope: waveform rings, shards and star rings mirrored through twelve
// wedges around a slowly turning centre.
import { SpectrumCanvas } from './spectrumCanvas';
import {
  band,
  dropSpent,
  ease,
  hsla,
  TAU,
  timeBuffer,
  type Paint,
  type SceneProps,
} from './sceneKit';
import { clipPolygonToWedge, clipPolylineToWedge, type Points } from './wedgeClip';

const WEDGES = 12;
const WEDGE = TAU / WEDGES;
const RING_POINTS = 43;

export interface KaleidoParticle {
  angle: number;
  radius: number;
  speed: number;
  life: number;
  hue: number;
}

export interface KaleidoState {
  s: number;
  bass: number;
  mids: number;
  air: number;
  previousRaw: number;
  pulse: number;
  particles: KaleidoParticle[];
}

export const createKaleidoscope = (): KaleidoState => ({
  s: 0,
  bass: 0,
  mids: 0,
  air: 0,
  previousRaw: 0,
  pulse: 0,
  particles: [],
});

/** One drawn frame: clock, bands, the hit with four particles, particle motion. */
export function stepKaleidoscope(
  state: KaleidoState,
  bytes: Uint8Array,
  dt: number,
  random: () => number = Math.random,
): void {
  state.s += dt;
  const raw = band(bytes, 2, 14);
  state.bass = ease(state.bass, raw, 0.055);
  state.mids = ease(state.mids, band(bytes, 14, 85), 0.03);
  state.air = ease(state.air, band(bytes, 90, 340), 0.016);
  const rise = raw - state.previousRaw;
  state.previousRaw = raw;
  if (rise > 0.035) {
    state.pulse = Math.min(1, 0.55 + 5 * rise);
    for (let i = 0; i < 4; i++) {
      state.particles.push({
        angle: random() * TAU,
        radius: 0.05,
        speed: 0.06 + 0.08 * random(),
        life: 1,
        hue: 110 * random(),
      });
    }
  }
  state.pulse *= 0.92;
  for (const particle of state.particles) {
    particle.radius += particle.speed * dt;
    particle.life -= 0.24 * dt;
  }
  dropSpent(state.particles);
}

/**
 * Radius of waveform ring m at point j (0..42) in units of C: its base, the waveform's
 * swing and the slow sine ripple that remains when the waveform is flat.
 */
export function ringRadius(
  m: number,
  j: number,
  waveform: Uint8Array,
  s: number,
  bass: number,
  mids: number,
): number {
  const f = j / (RING_POINTS - 1);
  const sample = waveform[Math.min(waveform.length - 1, Math.floor(f * waveform.length))];
  const value = (sample - 128) / 128;
  return (
    0.12 +
    0.105 * m +
    0.22 * f +
    value * (0.035 + 0.04 * mids) +
    Math.sin(4 * Math.PI * f + s * (0.22 + 0.025 * m)) * (0.012 + 0.028 * bass)
  );
}

function addPoints(path: Path2D, points: Points, closed: boolean) {
  path.moveTo(points[0], points[1]);
  for (let i = 2; i < points.length; i += 2) path.lineTo(points[i], points[i + 1]);
  if (closed) path.closePath();
}

function drawKaleidoscope(
  g: Paint,
  state: KaleidoState,
  waveform: Uint8Array,
  w: number,
  h: number,
  blend: number,
  rate: number,
) {
  const { s, bass, mids, air, pulse } = state;
  const C = Math.hypot(w, h) * (0.56 + 0.035 * pulse);
  const beats = s * rate;
  const T = s * (0.025 + 0.08 * mids) + 0.18 * Math.sin(beats / 16);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = 'rgba(2,1,8,.24)';
  g.fillRect(0, 0, w, h);
  g.save();
  g.translate(0.38 * w, 0.59 * h);
  g.globalCompositeOperation = 'lighter';

  // One wedge's shapes, cut to the wedge once, then laid into one path per shape for all
  // twelve wedges (turned, every odd one mirrored): a few dozen draws instead of hundreds,
  // and no clip masks.
  const wedges = Array.from({ length: WEDGES }, (_, n) => {
    const turn = new DOMMatrix().rotateSelf(((T + n * WEDGE) * 180) / Math.PI);
    return n % 2 === 1 ? turn.scaleSelf(1, -1) : turn;
  });
  const everyWedge = (local: Path2D) => {
    const all = new Path2D();
    for (const matrix of wedges) all.addPath(local, matrix);
    return all;
  };
  const half = 0.53 * WEDGE;
  const ring: Points = [];
  for (let m = 0; m < 7; m++) {
    ring.length = 0;
    const wobble = 0.035 * Math.sin(0.09 * s + m);
    for (let j = 0; j < RING_POINTS; j++) {
      const f = j / (RING_POINTS - 1);
      const angle = (f - 0.5) * 1.08 * WEDGE + wobble;
      const radius = ringRadius(m, j, waveform, s, bass, mids) * C;
      ring.push(Math.cos(angle) * radius, Math.sin(angle) * radius);
    }
    const local = new Path2D();
    for (const piece of clipPolylineToWedge(ring, half)) addPoints(local, piece, false);
    g.strokeStyle = hsla(
      (172 + 145 * blend + 31 * m + 3 * s) % 360,
      58,
      58 + 3 * m,
      0.13 + 0.3 * air + 0.12 * pulse,
    );
    g.lineWidth = 0.65 + 1.2 * air + (m % 3 === 0 ? pulse : 0);
    g.stroke(everyWedge(local));
  }
  g.lineWidth = 0.45;
  for (let m = 0; m < 11; m++) {
    const rho = C * (0.12 + (0.76 * (m + 1)) / 12);
    const a = Math.sin(0.045 * s + 1.37 * m) * 0.34 * WEDGE;
    const z = C * (0.035 + 0.012 * (m % 4) + 0.025 * mids);
    const e = (m % 2 === 1 ? 1 : -1) * WEDGE * (0.08 + 0.08 * air);
    const corners: [number, number][] =
      m % 3 === 0
        ? [
            [a, rho - z],
            [a + 0.24 * WEDGE, rho],
            [a - 0.19 * WEDGE, rho + 1.5 * z],
          ]
        : [
            [a, rho - z],
            [a + e, rho],
            [a, rho + 1.45 * z],
            [a - 0.72 * e, rho],
          ];
    const polygon = clipPolygonToWedge(
      corners.flatMap(([angle, radius]) => [Math.cos(angle) * radius, Math.sin(angle) * radius]),
      half,
    );
    if (polygon.length < 6) continue;
    const local = new Path2D();
    addPoints(local, polygon, true);
    const shard = everyWedge(local);
    const H = 195 + 130 * blend + 23 * m;
    g.fillStyle = hsla(H, 70, 30 + 2 * m, 0.04 + 0.09 * mids + 0.035 * pulse);
    g.fill(shard);
    g.strokeStyle = hsla(H + 38, 58, 82, 0.08 + 0.18 * air);
    g.stroke(shard);
  }

  g.lineWidth = 0.65;
  for (let t = 0; t < 4; t++) {
    const odd = t % 2 === 1;
    const points = odd ? 12 : 24;
    const radius = C * (0.13 + 0.21 * t + 0.035 * pulse);
    const turn = T * (odd ? 0.45 : -0.28);
    g.beginPath();
    for (let j = 0; j < points; j++) {
      const r = radius * (j % 2 === 1 ? 1 - (0.08 + 0.12 * mids) : 1 + 0.06 * pulse);
      const angle = (TAU * j) / points - turn;
      if (j === 0) g.moveTo(Math.cos(angle) * r, Math.sin(angle) * r);
      else g.lineTo(Math.cos(angle) * r, Math.sin(angle) * r);
    }
    g.closePath();
    g.strokeStyle = hsla(180 + 130 * blend + 22 * t, 58, 76, 0.06 + 0.12 * air);
    g.stroke();
  }
  g.lineWidth = 0.55;
  for (let n = 0; n < WEDGES; n++) {
    const angle = T + n * WEDGE;
    g.strokeStyle = hsla(185 + 125 * blend + 9 * n, 58, 76, 0.025 + 0.08 * air);
    g.beginPath();
    g.moveTo(Math.cos(angle) * 0.06 * C, Math.sin(angle) * 0.06 * C);
    g.lineTo(Math.cos(angle) * 1.12 * C, Math.sin(angle) * 1.12 * C);
    g.stroke();
  }
  for (const particle of state.particles) {
    const angle = particle.angle + T;
    const half = 1 + 3 * particle.life;
    g.save();
    g.translate(Math.cos(angle) * particle.radius * C, Math.sin(angle) * particle.radius * C);
    g.rotate(particle.angle + s);
    g.fillStyle = hsla(
      178 + 130 * blend + particle.hue,
      58,
      84,
      Math.max(0, particle.life) * (0.25 + air),
    );
    g.fillRect(-half, -half, 2 * half, 2 * half);
    g.restore();
  }
  const star = g.createRadialGradient(0, 0, 0, 0, 0, 0.14 * C);
  star.addColorStop(0, hsla(190 + 120 * blend, 58, 86, 0.32 + 0.38 * pulse));
  star.addColorStop(0.3, hsla(310 - 120 * blend, 58, 58, 0.18));
  star.addColorStop(1, 'rgba(0,0,0,0)');
  g.fillStyle = star;
  g.beginPath();
  for (let j = 0; j < 24; j++) {
    const r = j % 2 === 0 ? 0.12 * C : 0.035 * C;
    const angle = 0.35 * T + (TAU * j) / 24;
    if (j === 0) g.moveTo(Math.cos(angle) * r, Math.sin(angle) * r);
    else g.lineTo(Math.cos(angle) * r, Math.sin(angle) * r);
  }
  g.closePath();
  g.fill();
  g.restore();
  g.globalCompositeOperation = 'source-over';
}

export function InfiniteKaleidoscopeScene(props: SceneProps) {
  return (
    <SpectrumCanvas
      scene={props}
      name="infinite-kaleidoscope"
      label="An expansive mirrored kaleidoscope shaped by the live mix"
      cap={1.4}
      restartOnTempo
      start={(g, { bpm, analyser }) => {
        const waveform = timeBuffer(analyser);
        const state = createKaleidoscope();
        const rate = bpm ? bpm / 60 : 2;
        return ({ dt, bytes, w, h, blend, analyser: live }) => {
          live?.getByteTimeDomainData(waveform);
          stepKaleidoscope(state, bytes, dt);
          drawKaleidoscope(g, state, waveform, w, h, blend, rate);
        };
      }}
    />
  );
}
