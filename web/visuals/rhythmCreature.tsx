// Rhythm Creature: an abstract organism, a swaying spine of glowing cells with a heart,
// growing tendrils on each hit.
import { SpectrumCanvas } from './spectrumCanvas';
import { CLOCK_STEP } from './memoryTunnel';
import { band, dropSpent, ease, hsla, TAU, type Paint, type SceneProps } from './sceneKit';

export const MAX_TENDRILS = 10;
const SPINE_POINTS = 20;

export interface Tendril {
  angle: number;
  length: number;
  life: number;
  bend: number;
  hue: number;
}

export interface CreatureState {
  c: number;
  bass: number;
  mids: number;
  air: number;
  previousBass: number;
  pulse: number;
  /** Clock of the last hit, −1 before the first. */
  lastHit: number;
  tendrils: Tendril[];
}

export const createCreature = (): CreatureState => ({
  c: 0,
  bass: 0,
  mids: 0,
  air: 0,
  previousBass: 0,
  pulse: 0,
  lastHit: -1,
  tendrils: [],
});

/** One drawn frame: clock, bands, hit with two new tendrils, tendril growth. */
export function stepCreature(
  state: CreatureState,
  bytes: Uint8Array,
  blend: number,
  random: () => number = Math.random,
): void {
  state.c += CLOCK_STEP;
  state.bass = ease(state.bass, band(bytes, 2, 12), 0.54);
  state.mids = ease(state.mids, band(bytes, 12, 70), 0.31);
  state.air = ease(state.air, band(bytes, 90, 280), 0.154);
  const rise = Math.max(0, state.bass - state.previousBass);
  state.previousBass = state.bass;
  if (rise > 0.021 && state.c - state.lastHit > 0.2) {
    state.pulse = 1;
    state.lastHit = state.c;
    for (let i = 0; i < 2; i++) {
      state.tendrils.push({
        angle: random() * TAU,
        length: 0.18 + 0.2 * random(),
        life: 1,
        bend: (random() - 0.5) * 1.5,
        hue: (165 + 145 * blend + 60 * random()) % 360,
      });
    }
    if (state.tendrils.length > MAX_TENDRILS)
      state.tendrils.splice(0, state.tendrils.length - MAX_TENDRILS);
  }
  state.pulse *= 0.71;
  for (const tendril of state.tendrils) {
    tendril.life -= 0.03;
    tendril.angle += 0.008 * tendril.bend;
  }
  dropSpent(state.tendrils);
}

const spineX = new Float32Array(SPINE_POINTS);
const spineY = new Float32Array(SPINE_POINTS);

function drawCreature(g: Paint, state: CreatureState, w: number, h: number, blend: number) {
  const { c, bass, mids, air, pulse } = state;
  const Z = Math.min(w, h);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = 'rgba(3,2,9,.36)';
  g.fillRect(0, 0, w, h);
  g.save();
  g.translate(0.36 * w, 0.66 * h);
  const swell = 1 + 0.32 * bass + 0.11 * pulse;
  g.globalCompositeOperation = 'screen';
  for (let i = 0; i < SPINE_POINTS; i++) {
    const k = i / 19;
    spineX[i] = (k - 0.5) * Z * 0.48;
    spineY[i] =
      Math.sin(TAU * k + c * (0.55 + mids)) * Z * (0.035 + 0.07 * mids) +
      Math.sin(5 * Math.PI * k - 0.35 * c) * Z * 0.018;
  }
  g.lineCap = 'round';
  g.strokeStyle = hsla(178 + 120 * blend, 58, 72, 0.26 + 0.58 * mids);
  g.lineWidth = Z * (0.019 + 0.021 * bass);
  g.beginPath();
  g.moveTo(spineX[0], spineY[0]);
  for (let i = 1; i < SPINE_POINTS; i++) g.lineTo(spineX[i], spineY[i]);
  g.stroke();
  for (let i = 0; i < SPINE_POINTS; i++) {
    const k = i / 19;
    const radius = Z * (0.032 + 0.084 * Math.sin(Math.PI * k)) * swell;
    const hue = (175 + 130 * blend + 9 * i + 8 * c) % 360;
    const body = g.createRadialGradient(spineX[i], spineY[i], 0, spineX[i], spineY[i], radius);
    body.addColorStop(0, hsla(hue, 58, 68, 0.28 + 0.6 * bass));
    body.addColorStop(0.45, hsla(hue, 58, 58, 0.12 + 0.35 * mids));
    body.addColorStop(1, hsla(hue, 58, 58, 0));
    g.fillStyle = body;
    g.beginPath();
    g.arc(spineX[i], spineY[i], radius, 0, TAU);
    g.fill();
  }
  for (const tendril of state.tendrils) {
    const anchor = Math.floor((0.2 + 0.6 * Math.abs(Math.sin(tendril.angle))) * 19);
    const ax = spineX[anchor];
    const ay = spineY[anchor];
    const length = Z * tendril.length * (1 - 0.15 * tendril.life);
    const tipAngle = tendril.angle + 0.35 * tendril.bend;
    const tipX = ax + length * Math.cos(tipAngle);
    const tipY = ay + 0.65 * length * Math.sin(tipAngle);
    const life = Math.max(0, tendril.life);
    g.strokeStyle = hsla(tendril.hue, 58, 78, life * (0.38 + 0.62 * mids));
    g.lineWidth = 1.4 + 2.6 * tendril.life;
    g.beginPath();
    g.moveTo(ax, ay);
    g.quadraticCurveTo(
      ax + 0.52 * length * Math.cos(tendril.angle),
      ay + 0.34 * length * Math.sin(tendril.angle),
      tipX,
      tipY,
    );
    g.stroke();
    g.fillStyle = hsla(tendril.hue, 58, 74, life * (0.32 + 0.75 * air));
    g.beginPath();
    g.arc(tipX, tipY, 1.4 + 4.5 * air, 0, TAU);
    g.fill();
  }
  const heart = g.createRadialGradient(0, 0, Z * 0.012, 0, 0, Z * (0.07 + 0.055 * pulse));
  heart.addColorStop(0, hsla(315 - 95 * blend, 58, 78, 0.22 + 0.22 * pulse));
  heart.addColorStop(0.38, hsla(330 - 120 * blend, 58, 62, 0.24 + 0.2 * pulse));
  heart.addColorStop(1, 'rgba(0,0,0,0)');
  g.fillStyle = heart;
  g.beginPath();
  g.arc(0, 0, Z * (0.075 + 0.05 * pulse), 0, TAU);
  g.fill();
  g.restore();
  g.globalCompositeOperation = 'source-over';
}

export function RhythmCreatureScene(props: SceneProps) {
  return (
    <SpectrumCanvas
      scene={props}
      name="rhythm-creature"
      label="An abstract musical organism animated by the live mix"
      cap={1.5}
      start={(g) => {
        const state = createCreature();
        return ({ bytes, w, h, blend }) => {
          stepCreature(state, bytes, blend);
          drawCreature(g, state, w, h, blend);
        };
      }}
    />
  );
}
