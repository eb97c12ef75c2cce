// Afterimage Dancer: nine luminous stick figures dancing on the beat, each trailed by two
// afterimages, changing arm poses every 32 beats and throwing sparks on hits.
import { SpectrumCanvas } from './spectrumCanvas';
import { createGlowLayer, spreadAlpha, type GlowLayer } from './glowLayer';
import { band, dropSpent, ease, hsla, TAU, type Paint, type SceneProps } from './sceneKit';

export const MAX_SPARKS = 100;

/** Each dancer: floor point as fractions of width and height, size as a fraction of Z, hue offset. */
export const DANCERS: readonly (readonly [number, number, number, number])[] = [
  [0.075, 0.64, 0.18, 312],
  [0.16, 0.36, 0.21, 34],
  [0.255, 0.71, 0.32, 198],
  [0.335, 0.45, 0.18, 278],
  [0.445, 0.76, 0.43, 112],
  [0.545, 0.6, 0.25, 8],
  [0.635, 0.71, 0.3, 238],
  [0.72, 0.51, 0.19, 64],
  [0.79, 0.65, 0.22, 344],
];

export interface DancerSpark {
  x: number;
  y: number;
  vx: number;
  vy: number;
  life: number;
  hue: number;
}

export interface DancerState {
  s: number;
  bass: number;
  mids: number;
  air: number;
  /** Raw band(2, 13) at the previous drawn frame. */
  previousRaw: number;
  pulse: number;
  hit: boolean;
  sparks: DancerSpark[];
}

export const createDancers = (): DancerState => ({
  s: 0,
  bass: 0,
  mids: 0,
  air: 0,
  previousRaw: 0,
  pulse: 0,
  hit: false,
  sparks: [],
});

/** One drawn frame's clock, bands and hit (sparks are thrown where the hands are drawn). */
export function stepDancers(state: DancerState, bytes: Uint8Array, dt: number): void {
  state.s += dt;
  const raw = band(bytes, 2, 13);
  state.bass = ease(state.bass, raw, 0.15);
  state.mids = ease(state.mids, band(bytes, 13, 78), 0.08);
  state.air = ease(state.air, band(bytes, 90, 280), 0.045);
  const rise = raw - state.previousRaw;
  state.previousRaw = raw;
  state.hit = rise > 0.045;
  if (state.hit) state.pulse = Math.min(1, 0.55 + 4 * rise);
  state.pulse *= Math.pow(0.08, dt);
}

/** Moves the sparks and keeps at most the 100 newest. */
export function moveSparks(state: DancerState, dt: number): void {
  for (const spark of state.sparks) {
    spark.x += spark.vx * dt;
    spark.y += spark.vy * dt;
    spark.life -= dt * (0.65 + state.air);
  }
  dropSpent(state.sparks);
  if (state.sparks.length > MAX_SPARKS) state.sparks.splice(0, state.sparks.length - MAX_SPARKS);
}

/** The pose of a 32-beat block and, in its first 4 beats, the weight of it against the last. */
export function poseBlend(beats: number) {
  const index = Math.floor(beats / 32) % 4;
  const u = Math.min(1, (beats % 32) / 4);
  return { index, previous: (index + 3) % 4, weight: u * u * (3 - 2 * u) };
}

type Angles = [number, number, number, number];

function poseAngles(index: number, g: number, Y: number, J: number): Angles {
  switch (index) {
    case 0:
      return [-0.58 - g, -0.18 - 0.72 * g, 0.58 - g, 0.18 - 0.72 * g];
    case 1:
      return [-2.72 + 0.12 * g, -2.98 + 0.08 * g, 0.62 - g, 0.2 - 0.72 * g];
    case 2:
      return [-0.62 - g, -0.2 - 0.72 * g, 2.72 + 0.12 * g, 2.98 + 0.08 * g];
    default:
      return [-2.52 - 0.1 * Y, -2.92 + 0.08 * J, 2.52 - 0.1 * Y, 2.92 + 0.08 * J];
  }
}

/** Arm angles (left upper, left fore, right upper, right fore) at `beats`. */
export function armAngles(beats: number, mids: number): Angles {
  const C = TAU * beats;
  const Y = Math.sin(C / 2);
  const J = Math.sin(C / 2 - 0.42);
  const g = J * (0.32 + 0.1 * mids);
  const { index, previous, weight } = poseBlend(beats);
  const now = poseAngles(index, g, Y, J);
  const before = poseAngles(previous, g, Y, J);
  return now.map((angle, k) => before[k] + (angle - before[k]) * weight) as Angles;
}

interface Point {
  x: number;
  y: number;
}

export interface Pose {
  hip: Point;
  chest: Point;
  neck: Point;
  head: Point;
  shoulders: [Point, Point];
  hips: [Point, Point];
  elbows: [Point, Point];
  hands: [Point, Point];
  knees: [Point, Point];
  feet: [Point, Point];
}

const limb = (start: Point, l1: number, l2: number, a1: number, a2: number): [Point, Point] => {
  const joint = { x: start.x + l1 * Math.sin(a1), y: start.y + l1 * Math.cos(a1) };
  return [joint, { x: joint.x + l2 * Math.sin(a2), y: joint.y + l2 * Math.cos(a2) }];
};

/** A dancer of size S at time τ, as offsets from its floor point (y grows downwards). */
export function dancerPose(
  S: number,
  tau: number,
  rate: number,
  music: { bass: number; mids: number; pulse: number },
): Pose {
  const { bass, mids, pulse } = music;
  const beats = tau * rate;
  const C = TAU * beats;
  const Y = Math.sin(C / 2);
  const J = Math.sin(C / 2 - 0.42);
  const K = Math.abs(Math.sin(C));
  const tilt = Math.sin(C) * (0.018 + 0.018 * mids);
  const hip = { x: Y * S * (0.085 + 0.025 * bass), y: K * S * 0.024 - pulse * S * 0.025 };
  const chest = { x: hip.x - J * (0.035 + 0.025 * mids) * S, y: hip.y - 0.29 * S };
  const line = chest.y - 0.055 * S;
  const shoulders: [Point, Point] = [
    { x: chest.x - 0.12 * S, y: line + tilt * S },
    { x: chest.x + 0.12 * S, y: line - tilt * S },
  ];
  const hips: [Point, Point] = [
    { x: hip.x - 0.07 * S, y: hip.y },
    { x: hip.x + 0.07 * S, y: hip.y },
  ];
  const [la1, la2, ra1, ra2] = armAngles(beats, mids);
  const left = limb(shoulders[0], 0.18 * S, 0.17 * S, la1, la2);
  const right = limb(shoulders[1], 0.18 * S, 0.17 * S, ra1, ra2);
  const L = (1 - Y) / 2;
  const R = (1 + Y) / 2;
  const leftLeg = limb(
    hips[0],
    0.245 * S,
    0.24 * S,
    -0.12 + 0.26 * Y + 0.12 * L,
    -0.04 - 0.19 * Y - 0.14 * L,
  );
  const rightLeg = limb(
    hips[1],
    0.245 * S,
    0.24 * S,
    0.12 + 0.26 * Y - 0.12 * R,
    0.04 - 0.19 * Y + 0.14 * R,
  );
  const neck = { x: chest.x + 0.007 * J * S, y: chest.y - 0.065 * S };
  const head = { x: neck.x + 0.006 * J * S, y: neck.y - 0.082 * S };
  return {
    hip,
    chest,
    neck,
    head,
    shoulders,
    hips,
    elbows: [left[0], right[0]],
    hands: [left[1], right[1]],
    knees: [leftLeg[0], rightLeg[0]],
    feet: [leftLeg[1], rightLeg[1]],
  };
}

interface Figure {
  x: number;
  y: number;
  S: number;
  pose: Pose;
  i: number;
  h: number;
  tau: number;
}

function segments(f: Figure): [Point, Point, number, number, number][] {
  const { pose, i } = f;
  const B = Math.max(1, f.S * (0.018 + 0.016 * i));
  const thin = 0.68 * B;
  return [
    [pose.shoulders[0], pose.elbows[0], 304, i, 1.08 * B],
    [pose.elbows[0], pose.hands[0], 346, 0.92 * i, thin],
    [pose.shoulders[1], pose.elbows[1], 70, i, 1.08 * B],
    [pose.elbows[1], pose.hands[1], 114, 0.92 * i, thin],
    [pose.hips[0], pose.knees[0], 166, i, 1.18 * B],
    [pose.knees[0], pose.feet[0], 205, 0.92 * i, 0.82 * B],
    [pose.hips[1], pose.knees[1], 22, i, 1.18 * B],
    [pose.knees[1], pose.feet[1], 54, 0.92 * i, 0.82 * B],
    [pose.chest, pose.neck, 260, i, 0.62 * B],
  ];
}

function glowDisc(g: Paint, x: number, y: number, rho: number, hue: number, a: number) {
  const disc = g.createRadialGradient(x, y, 0, x, y, 3.2 * rho);
  disc.addColorStop(0, hsla(hue, 58, 88, a));
  disc.addColorStop(0.24, hsla(hue, 58, 62, 0.72 * a));
  disc.addColorStop(1, hsla(hue, 58, 50, 0));
  g.fillStyle = disc;
  g.beginPath();
  g.arc(x, y, 3.2 * rho, 0, TAU);
  g.fill();
}

function drawFigure(g: Paint, layer: Paint | null, f: Figure, state: DancerState, rate: number) {
  const { x, y, S, pose, i, h } = f;
  const { bass, mids, air } = state;
  const blur = (8 + 18 * i) * 0.5;
  const B = Math.max(1, S * (0.018 + 0.016 * i));
  for (const [a, b, o, alpha, width] of segments(f)) {
    g.strokeStyle = hsla(h + o, 58, 72, alpha);
    g.lineWidth = width;
    g.beginPath();
    g.moveTo(x + a.x, y + a.y);
    g.lineTo(x + b.x, y + b.y);
    g.stroke();
    if (layer) {
      layer.strokeStyle = hsla(h + o, 58, 58, spreadAlpha(alpha, width, blur));
      layer.lineWidth = width + 2 * blur;
      layer.beginPath();
      layer.moveTo(x + a.x, y + a.y);
      layer.lineTo(x + b.x, y + b.y);
      layer.stroke();
    }
  }
  const [ls, rs] = pose.shoulders;
  const [lh, rh] = pose.hips;
  const bend = { x: x + pose.chest.x, y: y + pose.chest.y + 0.1 * S };
  const torso = g.createLinearGradient(x + ls.x, y + ls.y, x + rh.x, y + rh.y);
  torso.addColorStop(0, hsla(h + 310, 58, 62, 0.28 * i));
  torso.addColorStop(0.48, hsla(h + 190, 58, 58, 0.2 * i));
  torso.addColorStop(1, hsla(h + 42, 58, 60, 0.28 * i));
  g.fillStyle = torso;
  g.beginPath();
  g.moveTo(x + ls.x, y + ls.y);
  g.quadraticCurveTo(bend.x, bend.y, x + lh.x, y + lh.y);
  g.lineTo(x + rh.x, y + rh.y);
  g.quadraticCurveTo(bend.x, bend.y, x + rs.x, y + rs.y);
  g.closePath();
  g.fill();
  const bright = i > 0.3;
  if (bright) {
    const handAlpha = i * (0.64 + 0.35 * air);
    const kneeAlpha = i * (0.42 + 0.28 * bass);
    glowDisc(
      g,
      x + pose.hands[0].x,
      y + pose.hands[0].y,
      S * (0.01 + 0.012 * air),
      h + 330,
      handAlpha,
    );
    glowDisc(
      g,
      x + pose.hands[1].x,
      y + pose.hands[1].y,
      S * (0.012 + 0.014 * air),
      h + 105,
      handAlpha,
    );
    glowDisc(
      g,
      x + pose.knees[0].x,
      y + pose.knees[0].y,
      S * (0.008 + 0.006 * bass),
      h + 185,
      kneeAlpha,
    );
    glowDisc(
      g,
      x + pose.knees[1].x,
      y + pose.knees[1].y,
      S * (0.01 + 0.007 * bass),
      h + 35,
      kneeAlpha,
    );
    glowDisc(
      g,
      x + pose.chest.x,
      y + pose.chest.y,
      S * (0.015 + 0.014 * mids),
      h + 275,
      i * (0.42 + 0.32 * mids),
    );
  }
  g.beginPath();
  g.ellipse(
    x + pose.head.x,
    y + pose.head.y,
    0.047 * S,
    0.061 * S,
    0.06 * Math.sin(Math.PI * f.tau * rate - 0.48),
    0,
    TAU,
  );
  g.fillStyle = hsla(h + 48, 58, 68, bright ? 0.28 * i : 0.08 * i);
  g.fill();
  g.strokeStyle = hsla(h + 292, 58, 84, bright ? 0.72 * i : 0.16 * i);
  g.lineWidth = 0.68 * B;
  g.stroke();
}

/** The base hue, drifting slowly and moved by the crossfader. */
export const dancerHue = (s: number, blend: number) =>
  (184 + 132 * blend + 18 * Math.sin(0.05 * s)) % 360;

/** On a hit, each live dancer throws one spark from each hand. */
export function throwSparks(
  state: DancerState,
  w: number,
  h: number,
  blend: number,
  rate: number,
  random: () => number = Math.random,
): void {
  if (!state.hit) return;
  const Z = Math.min(w, h);
  const hue = dancerHue(state.s, blend);
  const music = { bass: state.bass, mids: state.mids, pulse: state.pulse };
  for (const [fx, fy, size, offset] of DANCERS) {
    const pose = dancerPose(size * Z, state.s, rate, music);
    for (const hand of pose.hands) {
      state.sparks.push({
        x: fx * w + hand.x,
        y: fy * h + hand.y,
        vx: (random() - 0.5) * 36,
        vy: -18 - 34 * random(),
        life: 1,
        hue: hue + offset + 54 * random(),
      });
    }
  }
}

function drawDancers(
  g: Paint,
  glow: GlowLayer | null,
  state: DancerState,
  w: number,
  h: number,
  ratio: number,
  blend: number,
  rate: number,
) {
  const { s, mids, bass } = state;
  const Z = Math.min(w, h);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = 'rgba(3,2,9,.22)';
  g.fillRect(0, 0, w, h);
  const P = dancerHue(s, blend);
  g.globalCompositeOperation = 'lighter';
  g.lineCap = 'round';
  g.lineJoin = 'round';
  const layer = glow ? glow.begin(w, h, ratio) : null;
  if (layer) {
    layer.lineCap = 'round';
    layer.globalCompositeOperation = 'lighter';
  }
  const music = { bass, mids, pulse: state.pulse };
  for (const k of [2, 1, 0]) {
    const tau = k === 0 ? s : s - k * (0.05 + 0.018 * mids);
    const i = k === 0 ? 0.48 + 0.2 * bass : 0.022 + 0.018 * (2 - k);
    for (const [fx, fy, size, offset] of DANCERS) {
      const S = size * Z;
      const figure: Figure = {
        x: fx * w,
        y: fy * h,
        S,
        pose: dancerPose(S, tau, rate, music),
        i,
        h: P + offset + 13 * k,
        tau,
      };
      drawFigure(g, layer, figure, state, rate);
    }
  }
  if (glow) glow.composite(g, 'lighter');
}

function drawSparks(g: Paint, state: DancerState) {
  const side = 1.2 + 2 * state.air;
  g.globalCompositeOperation = 'lighter';
  for (const spark of state.sparks) {
    g.fillStyle = hsla(spark.hue, 58, 82, Math.max(0, spark.life) * (0.3 + 0.5 * state.air));
    g.fillRect(spark.x - side / 2, spark.y - side / 2, side, side);
  }
  g.globalCompositeOperation = 'source-over';
}

export function AfterimageDancerScene(props: SceneProps) {
  return (
    <SpectrumCanvas
      scene={props}
      name="afterimage-dancer"
      label="A luminous human figure dancing through temporal echoes"
      cap={1.7}
      restartOnTempo
      start={(g, { bpm }) => {
        const state = createDancers();
        const glow = createGlowLayer();
        const rate = bpm ? bpm / 60 : 2;
        return ({ dt, bytes, w, h, blend }) => {
          stepDancers(state, bytes, dt);
          throwSparks(state, w, h, blend, rate);
          moveSparks(state, dt);
          drawDancers(g, glow, state, w, h, g.getTransform().a, blend, rate);
          drawSparks(g, state);
        };
      }}
    />
  );
}
