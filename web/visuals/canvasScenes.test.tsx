import { render } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createDancers,
  moveSparks,
  poseBlend,
  stepDancers,
  throwSparks,
  MAX_SPARKS,
} from './afterimageDancer';
import { createOrigami, FourthOrigamiScene, stepOrigami } from './fourthOrigami';
import { createKaleidoscope, ringRadius, stepKaleidoscope } from './infiniteKaleidoscope';
import { createLiquidMusic, updateLiquidMusic } from './liquidVinyl';
import { LIQUID_FRAGMENT } from './liquidVinylShader';
import { createTunnel, MemoryTunnelScene, stepTunnel, tunnelSection } from './memoryTunnel';
import { createCreature, MAX_TENDRILS, stepCreature } from './rhythmCreature';
import { driveAnimationFrames, stubCanvasContexts } from './sceneTestKit';

/** Frequency bytes at one level in bins 1 to 14 (every scene's bass band). */
const bass = (level: number) => {
  const bytes = new Uint8Array(1024);
  bytes.fill(Math.round(level * 255), 1, 15);
  return bytes;
};
const silence = new Uint8Array(1024);
const fixed = () => 0.5;

describe('Liquid Vinyl', () => {
  it('flashes a hit on a rise of the smoothed bass and lets it fall by 0.76 a frame', () => {
    const music = createLiquidMusic();
    updateLiquidMusic(music, silence);
    expect(music.hit).toBe(0);
    updateLiquidMusic(music, bass(0.5));
    expect(music.bass).toBeCloseTo(0.32 * 0.5, 2);
    expect(music.hit).toBeCloseTo(0.76);
    updateLiquidMusic(music, silence);
    expect(music.hit).toBeCloseTo(0.76 * 0.76);
  });

  it('falls with its own step function: GLSL leaves smoothstep undefined for edge0 ≥ edge1', () => {
    expect(LIQUID_FRAGMENT).not.toMatch(/\bsmoothstep\s*\(/);
    expect(LIQUID_FRAGMENT).toContain('ramp(0.9, 0.18, r + 0.12 * noiseB)');
    expect(LIQUID_FRAGMENT).toContain('ramp(0.75, 0.05, abs(w.x - 0.35))');
  });

  it('silence leaves every band and the hit at 0', () => {
    const music = createLiquidMusic();
    for (let k = 0; k < 30; k++) updateLiquidMusic(music, silence);
    expect(music).toEqual({ bass: 0, mids: 0, air: 0, previousBass: 0, hit: 0 });
  });
});

describe('Memory Tunnel, Rhythm Creature and 4D Origami', () => {
  it('silence gives no hit: no particles, no tendrils, no pulse; the clocks run on', () => {
    const tunnel = createTunnel(120);
    const creature = createCreature();
    const origami = createOrigami(120);
    for (let k = 0; k < 60; k++) {
      stepTunnel(tunnel, silence, 0.5, fixed);
      stepCreature(creature, silence, 0.5, fixed);
      stepOrigami(origami, silence);
    }
    expect([tunnel.particles.length, tunnel.pulse]).toEqual([0, 0]);
    expect([creature.tendrils.length, creature.pulse]).toEqual([0, 0]);
    expect(origami.pulse).toBe(0);
    for (const clock of [tunnel.c, creature.c, origami.c]) expect(clock).toBeCloseTo(60 * 0.028);
  });

  it('the tunnel throws 16 particles on a hit, but not again while the pulse is high', () => {
    const tunnel = createTunnel(120);
    stepTunnel(tunnel, bass(0.3), 0.5, fixed);
    expect(tunnel.particles).toHaveLength(16);
    expect(tunnel.pulse).toBeCloseTo(0.74);
    stepTunnel(tunnel, bass(0.6), 0.5, fixed);
    expect(tunnel.particles).toHaveLength(16);
    expect(tunnel.particles[0].hue).toBeCloseTo((165 + 70 + 37.5) % 360);
  });

  it('the tunnel stores a history row after 0.085 of its clock, newest first', () => {
    const tunnel = createTunnel(120);
    const bytes = new Uint8Array(1024).fill(255);
    for (let k = 0; k < 3; k++) stepTunnel(tunnel, bytes, 0, fixed);
    expect(tunnel.history[0][0]).toBe(0);
    stepTunnel(tunnel, bytes, 0, fixed);
    expect([tunnel.history[0][0], tunnel.history[0][47], tunnel.history[1][0]]).toEqual([1, 1, 0]);
  });

  it.each([
    [120, 16],
    [0, 16],
    [96, 20],
  ])('at %s BPM a tunnel section lasts a bar of %f clock units', (bpm, bar) => {
    expect(createTunnel(bpm).barLength).toBe(bar);
    expect(tunnelSection(bar * 1.5, bar)).toEqual({ section: 1, phase: 0.5 });
    expect(tunnelSection(bar * 4, bar).section).toBe(0);
  });

  it('the creature never holds more than 10 tendrils', () => {
    const creature = createCreature();
    for (let k = 0; k < 40; k++) {
      stepCreature(creature, bass(0.9), 0.5, fixed);
      for (let i = 0; i < 8; i++) stepCreature(creature, silence, 0.5, fixed);
      expect(creature.tendrils.length).toBeLessThanOrEqual(MAX_TENDRILS);
    }
    expect(creature.tendrils.length).toBeGreaterThan(4);
  });

  it('the origami pulse grows with the rise', () => {
    const origami = createOrigami(120);
    stepOrigami(origami, bass(0.1));
    const small = origami.pulse;
    const other = createOrigami(120);
    stepOrigami(other, bass(0.5));
    expect(small).toBeCloseTo((0.5 + 5 * 0.54 * 0.1) * 0.774, 2);
    expect(other.pulse).toBeCloseTo(0.774);
  });
});

describe('tempo changes', () => {
  beforeEach(() => {
    driveAnimationFrames();
  });

  it('Memory Tunnel keeps the bar it found at activation; 4D Origami starts over', () => {
    const asked = stubCanvasContexts();
    const view = render(
      <>
        <MemoryTunnelScene active analyser={null} mix={50} bpm={120} />
        <FourthOrigamiScene active analyser={null} mix={50} bpm={120} />
      </>,
    );
    const [tunnel, origami] = view.container.querySelectorAll('canvas');
    // (the origami's glow layer is a canvas of its own, outside the page)
    const scenes = () => asked.filter((canvas) => canvas.isConnected);
    expect(scenes()).toEqual([tunnel, origami]);
    view.rerender(
      <>
        <MemoryTunnelScene active analyser={null} mix={50} bpm={128} />
        <FourthOrigamiScene active analyser={null} mix={50} bpm={128} />
      </>,
    );
    expect(scenes()).toEqual([tunnel, origami, origami]);
    vi.restoreAllMocks();
  });
});

describe('Afterimage Dancer', () => {
  it.each([
    [0, 0, 3, 0],
    [1, 0, 3, 0.5],
    [2, 0, 3, 1],
    [15.9, 0, 3, 1],
    [16, 1, 0, 0],
    [17, 1, 0, 0.5],
    [18, 1, 0, 1],
    [48, 3, 2, 0],
    [64, 0, 3, 0],
  ])('at 120 BPM, %f s in: pose %i from pose %i, weight %f', (seconds, index, previous, weight) => {
    const blend = poseBlend(seconds * 2);
    expect(blend.index).toBe(index);
    expect(blend.previous).toBe(previous);
    expect(blend.weight).toBeCloseTo(weight);
  });

  it('throws a spark from each hand on a hit and never holds more than 100', () => {
    const state = createDancers();
    stepDancers(state, silence, 0.033);
    stepDancers(state, bass(0.5), 0.033);
    expect(state.hit).toBe(true);
    expect(state.pulse).toBeCloseTo(1 * Math.pow(0.08, 0.033));
    throwSparks(state, 1920, 1080, 0.5, 2, fixed);
    expect(state.sparks).toHaveLength(18);
    for (let k = 0; k < 12; k++) {
      stepDancers(state, silence, 0.033);
      stepDancers(state, bass(0.5), 0.033);
      throwSparks(state, 1920, 1080, 0.5, 2, fixed);
      moveSparks(state, 0.033);
      expect(state.sparks.length).toBeLessThanOrEqual(MAX_SPARKS);
    }
    expect(state.sparks).toHaveLength(MAX_SPARKS);
  });

  it('silence throws nothing', () => {
    const state = createDancers();
    for (let k = 0; k < 30; k++) {
      stepDancers(state, silence, 0.033);
      throwSparks(state, 1920, 1080, 0.5, 2, fixed);
    }
    expect([state.hit, state.pulse, state.sparks.length]).toEqual([false, 0, 0]);
  });
});

describe('Infinite Kaleidoscope', () => {
  it('a flat waveform gives rings without a wave, only the slow ripple', () => {
    const flat = new Uint8Array(2048).fill(128);
    const wave = Uint8Array.from(
      { length: 2048 },
      (_, i) => 128 + Math.round(100 * Math.sin(i / 9)),
    );
    for (let j = 0; j < 43; j++) {
      const f = j / 42;
      const ripple = Math.sin(4 * Math.PI * f + 3 * (0.22 + 0.025 * 2)) * 0.012;
      expect(ringRadius(2, j, flat, 3, 0, 0)).toBeCloseTo(0.12 + 0.21 + 0.22 * f + ripple, 9);
    }
    const swing = Array.from(
      { length: 43 },
      (_, j) => ringRadius(2, j, wave, 3, 0, 0) - ringRadius(2, j, flat, 3, 0, 0),
    );
    expect(Math.max(...swing.map(Math.abs))).toBeGreaterThan(0.02);
  });

  it('four particles per hit; silence none', () => {
    const state = createKaleidoscope();
    stepKaleidoscope(state, silence, 0.033, fixed);
    expect(state.particles).toHaveLength(0);
    stepKaleidoscope(state, bass(0.2), 0.033, fixed);
    expect(state.particles).toHaveLength(4);
    expect(state.pulse).toBeCloseTo(Math.min(1, 0.55 + 5 * (51 / 255)) * 0.92);
  });
});
