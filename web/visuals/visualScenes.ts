import { readItem } from '../storage/pageStorage';
export type SceneKind =
  | 'ridgeline'
  | 'dots'
  | 'orbits'
  | 'flow'
  | 'type'
  | 'halftone'
  | 'liquid'
  | 'memory'
  | 'origami'
  | 'creature'
  | 'kaleidoscope'
  | 'atlas'
  | 'wavetable';

export interface VisualSceneInfo {
  kind: SceneKind;
  name: string;
  playful?: true;
}

export const VISUAL_SCENES: readonly VisualSceneInfo[] = [
  { kind: 'ridgeline', name: 'Ridgeline' },
  { kind: 'dots', name: 'Dot Field' },
  { kind: 'orbits', name: 'Orbits' },
  { kind: 'flow', name: 'Flow' },
  { kind: 'type', name: 'Type' },
  { kind: 'halftone', name: 'Halftone Sun' },
  { kind: 'liquid', name: 'Liquid Vinyl' },
  { kind: 'memory', name: 'Memory Tunnel' },
  { kind: 'origami', name: '4D Origami' },
  { kind: 'creature', name: 'Rhythm Creature' },
  { kind: 'kaleidoscope', name: 'Infinite Kaleidoscope' },
  { kind: 'atlas', name: 'Afterimage Dancer', playful: true },
  { kind: 'wavetable', name: 'Neon Dino Runner', playful: true },
];

export const DEFAULT_SCENE: SceneKind = 'ridgeline';
export const SCENE_KEY = 'corvalane-visual-scene';

const isScene = (value: unknown): value is SceneKind =>
  VISUAL_SCENES.some((scene) => scene.kind === value);

/** The stored scene when it is one of the thirteen, else the default. */
export function readStoredScene(): SceneKind {
  const stored = readItem(SCENE_KEY);
  return isScene(stored) ? stored : DEFAULT_SCENE;
}

/** The kind `step` places further in the list, wrapping both ways. */
export function stepScene(kind: SceneKind, step: number): SceneKind {
  const index = VISUAL_SCENES.findIndex((scene) => scene.kind === kind);
  return VISUAL_SCENES[(index + step + 13) % 13].kind;
}
