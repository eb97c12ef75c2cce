// Neon Dino Runner: a neon pixel dinosaur runs under a sunset sky and jumps the cacti that
// arrive on the beat grid, one every eight beats; its legs step with the beat.
import { SpectrumCanvas } from './spectrumCanvas';
import { createGlowLayer } from './glowLayer';
import { band, dropSpent, ease, hsla, TAU, type Paint, type SceneProps } from './sceneKit';

export interface Cactus {
  x: number;
  width: number;
  height: number;
  hue: number;
  jumped: boolean;
}

export interface Spark {
  x: number;
  y: number;
  vx: number;
  vy: number;
  life: number;
  hue: number;
}

export interface DinoState {
  /** Seconds since activation. */
  s: number;
  mids: number;
  /** Height above the ground and vertical speed, in pixels. */
  height: number;
  speed: number;
  /** Index of the last eight-beat block that spawned a cactus. */
  lastSpawn: number;
  cacti: Cactus[];
  sparks: Spark[];
  /** Jumps so far. */
  jumps: number;
}

export const createDino = (): DinoState => ({
  s: 0,
  mids: 0,
  height: 0,
  speed: 0,
  lastSpawn: -1,
  cacti: [],
  sparks: [],
  jumps: 0,
});

/** Beats a second: the tempo's, or 2 without one. */
export const dinoBeatRate = (bpm: number) => (bpm ? bpm / 60 : 2);

/** The frame's quantities from the canvas size, mix and tempo. */
export function dinoFrame(state: DinoState, w: number, h: number, mix: number, bpm: number) {
  const p = Math.min(w, h);
  return {
    p,
    ground: 0.8 * h,
    unit: 0.0195 * p,
    hue: (((178 + 1.35 * mix + 1.4 * state.s) % 360) + 360) % 360,
    rate: dinoBeatRate(bpm),
    scroll: p * (0.2 + (bpm ? bpm / 620 : 0.2) + 0.08 * state.mids),
  };
}

/** One drawn frame of the game: clock, music, spawns, the jump, gravity, motion. */
export function stepDino(
  state: DinoState,
  input: { dt: number; bytes: Uint8Array; w: number; h: number; mix: number; bpm: number },
  random: () => number = Math.random,
): void {
  const { dt, bytes, w, h, mix, bpm } = input;
  state.s += dt;
  state.mids = ease(state.mids, band(bytes, 14, 85), 0.03);
  const { p, unit, hue, rate, scroll } = dinoFrame(state, w, h, mix, bpm);
  const block = Math.floor((state.s * rate) / 8);
  if (block !== state.lastSpawn) {
    state.lastSpawn = block;
    state.cacti.push({
      x: w + 0.1 * p,
      width: 1.45 * unit,
      height: unit * (4.7 + 1.45 * random()),
      hue: hue + 96,
      jumped: false,
    });
  }
  const front = 0.25 * w + 5.7 * unit;
  const next = state.cacti.find((cactus) => cactus.x + cactus.width >= front);
  if (next && !next.jumped && next.x - front < Math.max(0.115 * p, 0.32 * scroll)) {
    next.jumped = true;
    // Only from the ground: a cactus reached in the air is passed over.
    if (state.height < 2) {
      state.speed = 0.64 * p;
      state.jumps += 1;
      for (let i = 0; i < 6; i++) {
        state.sparks.push({
          x: 0.25 * w,
          y: 0.8 * h,
          vx: -25 - 70 * random(),
          vy: -12 - 42 * random(),
          life: 1,
          hue: hue + 70 * random(),
        });
      }
    }
  }
  state.speed -= 1.12 * p * dt;
  state.height += state.speed * dt;
  if (state.height < 0) {
    state.height = 0;
    state.speed = 0;
  }
  for (const cactus of state.cacti) cactus.x -= scroll * dt;
  while (state.cacti.length > 0 && state.cacti[0].x < -0.12 * p) state.cacti.shift();
  for (const spark of state.sparks) {
    spark.x += spark.vx * dt;
    spark.y += spark.vy * dt;
    spark.vy += 0.13 * p * dt;
    spark.life -= 1.4 * dt;
  }
  dropSpent(state.sparks);
}

/** A glowing rectangle: its fill, and its glow in the glow layer. */
interface NeonBlock {
  x: number;
  y: number;
  w: number;
  h: number;
  hue: number;
  a: number;
  l: number;
}

const blocks: NeonBlock[] = [];
let used = 0;

function neon(x: number, y: number, w: number, h: number, hue: number, a = 1, l = 56) {
  const block = (blocks[used] ??= { x: 0, y: 0, w: 0, h: 0, hue: 0, a: 0, l: 0 });
  used += 1;
  block.x = Math.round(x);
  block.y = Math.round(y);
  block.w = Math.ceil(w);
  block.h = Math.ceil(h);
  block.hue = hue;
  block.a = a;
  block.l = l;
}

// The dinosaur's blocks: offset and size in units, hue offset, opacity, lightness.
const DINO: readonly (readonly [number, number, number, number, number, number, number])[] = [
  [-5.6, 3.2, 2, 0.8, 50, 0.78, 56],
  [-4.2, 2.7, 2.2, 1.4, 28, 0.88, 56],
  [-2.6, 1.7, 4.5, 3.8, 0, 0.96, 56],
  [0.25, 0.25, 2.2, 3.8, 14, 0.96, 56],
  [1.35, -1.45, 4.25, 3, 38, 1, 59],
  [4.45, 0.3, 1.15, 0.8, 38, 1, 59],
  [0.7, 4.65, 1.45, 0.62, 82, 0.86, 61],
];

function addDino(
  state: DinoState,
  x: number,
  ground: number,
  unit: number,
  hue: number,
  o: number,
  rate: number,
) {
  const step = Math.sin(TAU * state.s * rate);
  const bob = state.height > 2 ? 0 : Math.abs(step) * 0.15 * unit;
  const top = ground - 9.4 * unit - state.height + bob;
  const at = (a: number, c: number, wd: number, ht: number, dh: number, op: number, l: number) =>
    neon(x + a * unit, top + c * unit, wd * unit, ht * unit, hue + dh, op * o, l);
  for (const [a, c, wd, ht, dh, op, l] of DINO) at(a, c, wd, ht, dh, op, l);
  const back = step > 0 ? 3.55 : 2.55;
  const fore = step > 0 ? 2.55 : 3.55;
  at(-1.8, 4.8, 1.05, back, 118, 0.94, 56);
  at(-1.8, 4.5 + back, 1.85, 0.68, 135, 0.9, 60);
  at(0.15, 4.8, 1.05, fore, 190, 0.94, 56);
  at(0.15, 4.5 + fore, 1.85, 0.68, 210, 0.9, 60);
  return top;
}

function drawDinoFace(g: Paint, x: number, top: number, unit: number, o: number) {
  g.fillStyle = `rgba(2,3,9,${0.94 * o})`;
  g.fillRect(
    Math.round(x + 3.05 * unit),
    Math.round(top - 0.62 * unit),
    Math.ceil(0.55 * unit),
    Math.ceil(0.55 * unit),
  );
  g.fillRect(
    Math.round(x + 3.65 * unit),
    Math.round(top + 1.1 * unit),
    Math.ceil(1.95 * unit),
    Math.ceil(0.38 * unit),
  );
}

/** Sky, sun, shade and ground do not move: painted once per canvas size. */
interface StillLayers {
  key: string;
  /** Sky and sun, opaque over the whole canvas. */
  back: HTMLCanvasElement;
  /** The corner shade and the ground with its lines, over the moving hills and birds. */
  front: HTMLCanvasElement;
}

function layerCanvas(w: number, h: number, ratio: number): [HTMLCanvasElement, Paint] {
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w * ratio));
  canvas.height = Math.max(1, Math.round(h * ratio));
  const g = canvas.getContext('2d') as Paint;
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return [canvas, g];
}

function paintStill(w: number, h: number, ratio: number): StillLayers {
  const p = Math.min(w, h);
  const [back, g] = layerCanvas(w, h, ratio);
  g.fillStyle = 'rgb(2,2,8)';
  g.fillRect(0, 0, w, h);
  const sky = g.createLinearGradient(0, 0, 0, 0.84 * h);
  sky.addColorStop(0, 'rgba(17,5,24,.96)');
  sky.addColorStop(0.42, 'rgba(100,22,25,.74)');
  sky.addColorStop(0.72, 'rgba(238,82,23,.62)');
  sky.addColorStop(1, 'rgba(255,174,46,.42)');
  g.fillStyle = sky;
  g.fillRect(0, 0, w, 0.84 * h);
  const sx = 0.48 * w;
  const sy = 0.49 * h;
  const R = 0.155 * p;
  g.globalCompositeOperation = 'screen';
  const halo = g.createRadialGradient(sx, sy, 0.18 * R, sx, sy, 2.4 * R);
  halo.addColorStop(0, 'rgba(255,248,177,.98)');
  halo.addColorStop(0.28, 'rgba(255,193,62,.78)');
  halo.addColorStop(0.62, 'rgba(255,95,26,.25)');
  halo.addColorStop(1, 'rgba(255,70,20,0)');
  g.fillStyle = halo;
  g.beginPath();
  g.arc(sx, sy, 2.4 * R, 0, TAU);
  g.fill();
  g.globalCompositeOperation = 'source-over';
  g.shadowColor = 'rgba(255,134,30,.8)';
  g.shadowBlur = 14 * ratio;
  g.fillStyle = 'rgba(255,224,112,.9)';
  g.beginPath();
  g.arc(sx, sy, R, 0, TAU);
  g.fill();

  const [front, f] = layerCanvas(w, h, ratio);
  const shade = f.createRadialGradient(0.78 * w, 0.19 * h, 0, 0.78 * w, 0.19 * h, 0.46 * p);
  shade.addColorStop(0, 'rgba(2,2,8,.88)');
  shade.addColorStop(0.62, 'rgba(2,2,8,.48)');
  shade.addColorStop(1, 'rgba(2,2,8,0)');
  f.fillStyle = shade;
  f.fillRect(0.43 * w, 0, 0.57 * w, 0.48 * h);
  const ground = f.createLinearGradient(0, 0.74 * h, 0, h);
  ground.addColorStop(0, 'rgb(73,30,35)');
  ground.addColorStop(1, 'rgb(20,8,18)');
  f.fillStyle = ground;
  f.fillRect(0, 0.74 * h, w, 0.26 * h);
  f.globalCompositeOperation = 'screen';
  f.lineWidth = 1;
  for (let i = 0; i <= 6; i++) {
    const k = i / 6;
    const y = h * (0.78 + 0.22 * k * k);
    f.strokeStyle = `rgba(255,107,72,${0.035 + 0.025 * k})`;
    f.beginPath();
    f.moveTo(0, y);
    f.lineTo(w, y);
    f.stroke();
  }
  f.strokeStyle = 'rgba(220,145,190,0.025)';
  f.beginPath();
  for (let j = -7; j <= 7; j++) {
    f.moveTo(w / 2 + 0.045 * j * p, 0.78 * h);
    f.lineTo(w / 2 + 0.16 * j * p, h);
  }
  f.stroke();
  return { key: `${w}x${h}@${ratio}`, back, front };
}

let still: StillLayers | null = null;

function drawBackdrop(
  g: Paint,
  state: DinoState,
  w: number,
  h: number,
  ratio: number,
  p: number,
  rate: number,
) {
  const s = state.s;
  const key = `${w}x${h}@${ratio}`;
  if (still?.key !== key) still = paintStill(w, h, ratio);
  g.globalCompositeOperation = 'copy';
  g.drawImage(still.back, 0, 0, w, h);
  g.globalCompositeOperation = 'source-over';
  for (let i = 0; i < 4; i++) {
    const base = h * (0.58 + 0.055 * i);
    const A = p * (0.012 + 0.004 * i);
    const phi = s * (4 + 1.3 * i);
    g.beginPath();
    g.moveTo(0, 0.84 * h);
    g.lineTo(0, base);
    for (let x = 0; x <= w + 20; x += 24) {
      g.lineTo(x, base + Math.sin((5.4 * x) / p + phi) * A + Math.sin((12 * x) / p - i) * 0.35 * A);
    }
    g.lineTo(w, 0.84 * h);
    g.closePath();
    g.fillStyle = `rgba(${112 - 18 * i},${23 - 3 * i},${31 + 7 * i},${0.2 + 0.12 * i})`;
    g.fill();
  }
  const drift = (0.009 * s * w) % (1.3 * w);
  const birds: readonly (readonly [number, number, number, number])[] = [
    [((0.28 * w + drift) % (1.15 * w)) - 0.08 * w, 0.29 * h, 0.022 * p, 0.2],
    [((0.37 * w + 0.72 * drift) % (1.12 * w)) - 0.06 * w, 0.34 * h, 0.015 * p, 1.7],
    [((0.18 * w + 0.46 * drift) % (1.08 * w)) - 0.04 * w, 0.39 * h, 0.011 * p, 3.1],
  ];
  g.strokeStyle = 'rgba(39,12,23,.72)';
  g.lineCap = 'round';
  for (const [x, y, size, phase] of birds) {
    const flap = Math.sin(0.5 * Math.PI * s * rate + phase) * 0.15 * size;
    g.lineWidth = Math.max(1.2, 0.1 * size);
    g.beginPath();
    g.moveTo(x - size, y + flap);
    g.quadraticCurveTo(x - 0.45 * size, y - 0.35 * size, x, y);
    g.quadraticCurveTo(x + 0.45 * size, y - 0.35 * size, x + size, y - flap);
    g.stroke();
  }
  g.drawImage(still.front, 0, 0, w, h);
}

function drawDinoScene(
  g: Paint,
  glow: ReturnType<typeof createGlowLayer>,
  state: DinoState,
  w: number,
  h: number,
  ratio: number,
  mix: number,
  bpm: number,
) {
  const { p, ground, unit, hue, rate } = dinoFrame(state, w, h, mix, bpm);
  drawBackdrop(g, state, w, h, ratio, p, rate);
  used = 0;
  for (const cactus of state.cacti) {
    const top = ground - cactus.height;
    const cw = cactus.width;
    const ch = cactus.height;
    const arm = 0.8 * cw;
    neon(cactus.x, top, cw, ch, cactus.hue, 0.92, 49);
    neon(cactus.x - arm, top + 0.38 * ch, arm, 0.78 * cw, cactus.hue + 18, 0.88, 53);
    neon(cactus.x - arm, top + 0.18 * ch, 0.62 * cw, 0.27 * ch, cactus.hue + 18, 0.88, 53);
    neon(cactus.x + cw, top + 0.55 * ch, arm, 0.75 * cw, cactus.hue - 16, 0.88, 51);
    neon(cactus.x + 1.42 * cw, top + 0.35 * ch, 0.58 * cw, 0.28 * ch, cactus.hue - 16, 0.88, 51);
  }
  const echoTop = addDino(state, 0.25 * w - 0.38 * unit, ground, unit, hue + 34, 0.065, rate);
  const runnerFrom = used;
  const runnerTop = addDino(state, 0.25 * w, ground, unit, hue, 0.96, rate);
  const sparksFrom = used;
  for (const spark of state.sparks)
    neon(spark.x, spark.y, 3.6, 3.6, spark.hue, Math.max(0, spark.life) * 0.62, 64);
  if (glow) {
    const layer = glow.begin(w, h, ratio);
    for (let i = 0; i < used; i++) {
      const b = blocks[i];
      const blur = Math.min(7, Math.max(1.5, 0.12 * b.w)) * 0.5;
      // The shadow's light spread over the wider rectangle.
      const spread = (b.w * b.h) / ((b.w + 2 * blur) * (b.h + 2 * blur));
      layer.fillStyle = hsla(b.hue, 58, 68, (b.a / 2) * spread);
      layer.fillRect(b.x - blur, b.y - blur, b.w + 2 * blur, b.h + 2 * blur);
    }
    glow.composite(g, 'source-over');
  }
  const fill = (from: number, to: number) => {
    for (let i = from; i < to; i++) {
      const b = blocks[i];
      g.fillStyle = hsla(b.hue, 58, b.l, b.a);
      g.fillRect(b.x, b.y, b.w, b.h);
    }
  };
  fill(0, runnerFrom);
  drawDinoFace(g, 0.25 * w - 0.38 * unit, echoTop, unit, 0.065);
  fill(runnerFrom, sparksFrom);
  drawDinoFace(g, 0.25 * w, runnerTop, unit, 0.96);
  fill(sparksFrom, used);
}

export function NeonDinoRunnerScene(props: SceneProps) {
  return (
    <SpectrumCanvas
      scene={props}
      name="neon-dino-runner"
      label="A neon dinosaur leaping over a cactus"
      cap={1.6}
      // A tempo change starts the run over: cacti and sparks go, a cactus comes at once.
      restartOnTempo
      start={(g, { bpm }) => {
        const state = createDino();
        const glow = createGlowLayer();
        return ({ dt, bytes, w, h, mix }) => {
          stepDino(state, { dt, bytes, w, h, mix, bpm });
          drawDinoScene(g, glow, state, w, h, g.getTransform().a, mix, bpm);
        };
      }}
    />
  );
}
