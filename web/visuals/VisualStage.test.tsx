import { render } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { driveAnimationFrames, stubCanvasContexts, type FrameDriver } from './sceneTestKit';
import { VisualStage } from './VisualStage';
import type { SceneKind } from './visualScenes';

let frames: FrameDriver;
let asked: HTMLCanvasElement[];
beforeEach(() => {
  frames = driveAnimationFrames();
  asked = stubCanvasContexts();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

const stage = (kind: SceneKind, hueShift = 0) => (
  <VisualStage analyser={null} mix={50} bpm={120} kind={kind} hueShift={hueShift} />
);

describe('VisualStage', () => {
  it('mounts the thirteen scenes in order, only the chosen one active', () => {
    const view = render(stage('orbits', 42));
    const section = view.container.querySelector('section')!;
    expect(section.className).toBe('visual-stage visual-orbits');
    expect(section.style.getPropertyValue('--visual-hue-shift')).toBe('42deg');
    const canvases = [...section.querySelectorAll('canvas')];
    expect(canvases.map((canvas) => canvas.className.replace(' active', ''))).toEqual([
      'modern-scene ridgeline',
      'modern-scene dot-field',
      'modern-scene orbits',
      'modern-scene flow',
      'modern-scene kinetic-type',
      'modern-scene halftone-sun',
      'liquid-vinyl',
      'memory-tunnel',
      'rhythm-creature',
      'fourth-origami',
      'neon-dino-runner',
      'afterimage-dancer',
      'infinite-kaleidoscope',
    ]);
    expect(canvases.filter((canvas) => canvas.classList.contains('active'))).toEqual([canvases[2]]);
    expect(canvases.every((canvas) => canvas.getAttribute('aria-label'))).toBe(true);
  });

  it('stops the old scene at a switch and starts the new one afresh', () => {
    const view = render(stage('ridgeline'));
    const [ridgeline, dots] = view.container.querySelectorAll('canvas');
    frames.run(0);
    const waiting = [...frames.pending.keys()];
    expect(waiting).toHaveLength(1);

    view.rerender(stage('dots'));
    expect(frames.cancelled).toEqual(waiting);
    expect(frames.pending.size).toBe(1);
    expect(asked).toEqual([ridgeline, dots]);

    view.rerender(stage('ridgeline'));
    expect(frames.pending.size).toBe(1);
    // A fresh start of the scene asks its canvas for a context again.
    expect(asked).toEqual([ridgeline, dots, ridgeline]);
  });

  it('keeps running the other scenes when Liquid Vinyl gets no WebGL2 context', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const view = render(stage('liquid'));
    frames.run(0);
    expect(log).toHaveBeenCalledOnce();
    expect(frames.pending.size).toBe(0);
    view.rerender(stage('memory'));
    frames.run(40);
    expect(frames.pending.size).toBe(1);
  });
});
