// The scene contract's machinery: a scene draws only while active, starts afresh at each
// activation (and at each change of its restart key), sizes its canvas's backing store
// to its displayed size and runs its own animation-frame loop, paced when asked.
import { useEffect, useRef, type RefObject } from 'react';

/** Layout size and backing pixels per layout pixel. */
export interface SceneSize {
  w: number;
  h: number;
  ratio: number;
}

/** One activation of a scene: its drawing state lives in the closure. */
export interface SceneRun {
  frame(now: number, size: SceneSize): void;
  resize?(size: SceneSize): void;
  stop?(): void;
}

export interface SceneLoopOptions {
  active: boolean;
  /** A change restarts the scene with fresh state (the tempo, for some scenes). */
  restartKey?: unknown;
  /** Backing pixels per layout pixel for a device pixel ratio. */
  scale(devicePixelRatio: number): number;
  /** Smallest backing width and height. */
  minBacking?: number;
  /** At most 30 drawn frames a second; otherwise every animation frame. */
  paced: boolean;
  /** Builds the activation's state; null when the canvas cannot be drawn on. */
  start(canvas: HTMLCanvasElement): SceneRun | null;
}

/** The visuals benchmark's recorder, present only while it runs (under automation). */
export interface SceneBench {
  /** While true, scenes draw nothing (the benchmark measures its bare canvas). */
  hold?: boolean;
  /** A drawn frame of `canvas` that began at `began` (ms, the page's clock). */
  drawn(canvas: HTMLCanvasElement, began: number, frameTime: number): void;
}

declare global {
  interface Window {
    __corvalaneSceneBench?: SceneBench;
  }
}

/** Time (ms) between two drawn frames of a paced scene: 30 a second. */
export const PACED_FRAME_MS = 1000 / 30;
/**
 * How early (ms) a paced frame may come. Frame timestamps of a 60 Hz display arrive every
 * 16.7 ms with jitter, so a strict "33.3 ms since the last" skips every third chance and
 * draws 20 to 24 a second; frames are instead drawn against their due times, which keeps
 * the average at 30 a second or below.
 */
const PACED_SLACK_MS = 4;

/** The pixel ratio capped, as every canvas scene but Liquid Vinyl scales. */
export const cappedRatio = (cap: number) => (ratio: number) => Math.min(ratio, cap);

export function useSceneLoop(
  canvasRef: RefObject<HTMLCanvasElement | null>,
  options: SceneLoopOptions,
): void {
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  const { active, restartKey } = options;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!active || !canvas) return;
    const { scale, minBacking = 1, paced, start } = latest.current;
    let run: SceneRun | null;
    try {
      run = start(canvas);
    } catch (error) {
      // One scene failing to start must not take the stage down: it draws nothing.
      console.error(error instanceof Error ? error.message : String(error));
      return;
    }
    if (!run) return;
    const scene = run;

    let size: SceneSize = { w: 0, h: 0, ratio: 1 };
    const resize = () => {
      const ratio = scale(window.devicePixelRatio || 1);
      const w = canvas.clientWidth;
      const h = canvas.clientHeight;
      const width = Math.max(minBacking, Math.round(w * ratio));
      const height = Math.max(minBacking, Math.round(h * ratio));
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      size = { w, h, ratio };
      scene.resize?.(size);
    };
    resize();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(resize) : null;
    observer?.observe(canvas);

    let due = -Infinity;
    let frameId = 0;
    const tick = (now: number) => {
      frameId = requestAnimationFrame(tick);
      if (paced) {
        if (now < due - PACED_SLACK_MS) return;
        // On schedule the next frame is due one step on; after a stall, a step from now.
        due = now - due > PACED_FRAME_MS ? now + PACED_FRAME_MS : due + PACED_FRAME_MS;
      }
      const bench = window.__corvalaneSceneBench;
      if (!bench) {
        scene.frame(now, size);
        return;
      }
      if (bench.hold) return;
      const began = performance.now();
      scene.frame(now, size);
      bench.drawn(canvas, began, now);
    };
    frameId = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frameId);
      observer?.disconnect();
      scene.stop?.();
    };
  }, [canvasRef, active, restartKey]);
}

/** The canvas's classes: its own plus `active` while active. */
export const sceneClass = (classes: string, active: boolean) =>
  active ? `${classes} active` : classes;
