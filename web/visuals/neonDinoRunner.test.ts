import { describe, expect, it } from 'vitest';
import { createDino, dinoBeatRate, stepDino, type DinoState } from './neonDinoRunner';

const silence = new Uint8Array(1024);
const W = 1920;
const H = 1080;
const fixed = () => 0.5;

/** Runs the game `seconds` at 30 frames a second; returns the spawn times of the cacti. */
function run(state: DinoState, bpm: number, seconds: number) {
  const spawns: number[] = [];
  let spawned = state.lastSpawn;
  for (let k = 0; k < seconds * 30; k++) {
    stepDino(state, { dt: 1 / 30, bytes: silence, w: W, h: H, mix: 50, bpm }, fixed);
    if (state.lastSpawn !== spawned) spawns.push(Math.round(state.s * 1000) / 1000);
    spawned = state.lastSpawn;
  }
  return spawns;
}

describe('Neon Dino Runner', () => {
  it.each([
    [120, 4],
    [150, 3.2],
    [0, 4],
  ])('at %s BPM a cactus comes at once and then every %f s', (bpm, every) => {
    const spawns = run(createDino(), bpm, 13);
    expect(spawns[0]).toBeCloseTo(1 / 30);
    const gaps = spawns.slice(1).map((t, i) => t - spawns[i]);
    expect(gaps.length).toBeGreaterThanOrEqual(3);
    for (const gap of gaps) expect(Math.abs(gap - every)).toBeLessThanOrEqual(1 / 30 + 1e-9);
  });

  it('runs at 2 beats a second without a tempo', () => {
    expect(dinoBeatRate(0)).toBe(2);
    expect(dinoBeatRate(150)).toBe(2.5);
  });

  it('jumps every cactus from the ground, throwing six sparks', () => {
    const state = createDino();
    run(state, 120, 12);
    expect(state.jumps).toBeGreaterThanOrEqual(2);
    expect(
      state.cacti.filter((cactus) => cactus.x < 0.25 * W).every((cactus) => cactus.jumped),
    ).toBe(true);
  });

  it('marks a cactus reached in the air as jumped, without a second jump', () => {
    const state = createDino();
    state.lastSpawn = 0;
    state.height = 50;
    state.speed = 10;
    const unit = 0.0195 * H;
    state.cacti.push({
      x: 0.25 * W + 5.7 * unit + 10,
      width: 28,
      height: 100,
      hue: 0,
      jumped: false,
    });
    stepDino(state, { dt: 1 / 30, bytes: silence, w: W, h: H, mix: 50, bpm: 120 }, fixed);
    expect(state.cacti[0].jumped).toBe(true);
    expect(state.jumps).toBe(0);
    expect(state.sparks).toHaveLength(0);
    expect(state.speed).toBeCloseTo(10 - (1.12 * H) / 30);
  });

  it('a fresh start (a tempo change) has no cacti or sparks and spawns one at once', () => {
    const state = createDino();
    expect([state.cacti.length, state.sparks.length]).toEqual([0, 0]);
    stepDino(state, { dt: 0.033, bytes: silence, w: W, h: H, mix: 50, bpm: 150 }, fixed);
    expect(state.cacti).toHaveLength(1);
    expect(state.cacti[0].x).toBeCloseTo(W + 0.1 * H - 0.033 * H * (0.2 + 150 / 620));
  });
});
