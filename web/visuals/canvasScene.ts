// The seven canvas scenes' common frame: a 2D context, a capped pixel ratio, at most 30
// drawn frames a second, and the drawing transform in layout pixels.
import type { RefObject } from 'react';
import type { Paint } from './sceneKit';
import { cappedRatio, useSceneLoop } from './sceneLoop';

export interface CanvasSceneOptions {
  active: boolean;
  /** A change restarts the scene with fresh state. */
  restartKey?: unknown;
  /** Pixel-ratio cap. */
  cap: number;
  /** Builds one activation's state and returns its frame function. */
  begin(g: Paint): (now: number, w: number, h: number) => void;
}

export function useCanvasScene(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  { active, restartKey, cap, begin }: CanvasSceneOptions,
): void {
  useSceneLoop(canvasRef, {
    active,
    restartKey,
    scale: cappedRatio(cap),
    paced: true,
    start(element) {
      const g = element.getContext('2d');
      if (!g) return null;
      const frame = begin(g);
      return {
        frame(now, { w, h, ratio }) {
          g.setTransform(ratio, 0, 0, ratio, 0, 0);
          frame(now, w, h);
        },
      };
    },
  });
}
