import { describe, expect, it } from 'vitest';
import { stepScene, VISUAL_SCENES, type SceneKind } from './visualScenes';

describe('stepScene', () => {
  it.each([
    ['ridgeline', -1, 'wavetable'],
    ['wavetable', 1, 'ridgeline'],
    ['ridgeline', 1, 'dots'],
    ['halftone', 1, 'liquid'],
    ['atlas', 1, 'wavetable'],
    ['orbits', 13, 'orbits'],
    ['orbits', -2, 'ridgeline'],
    ['no such scene', 1, 'ridgeline'],
    ['no such scene', -1, 'atlas'],
  ])('%s stepped by %i is %s', (kind, step, want) => {
    expect(stepScene(kind as SceneKind, step)).toBe(want);
  });

  it('lists the thirteen scenes, the last two playful', () => {
    expect(VISUAL_SCENES.map((scene) => scene.kind)).toEqual([
      'ridgeline',
      'dots',
      'orbits',
      'flow',
      'type',
      'halftone',
      'liquid',
      'memory',
      'origami',
      'creature',
      'kaleidoscope',
      'atlas',
      'wavetable',
    ]);
    expect(VISUAL_SCENES.filter((scene) => scene.playful).map((scene) => scene.name)).toEqual([
      'Afterimage Dancer',
      'Neon Dino Runner',
    ]);
  });
});
