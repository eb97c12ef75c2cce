// The canvas scenes' shared body: one canvas, the latest properties, the analyser's spectrum
// read once a frame, the mix as a blend and the paced time step. A scene supplies only its
// state and its drawing.
import { useRef } from 'react';
import type { SceneAnalyser } from './frameAnalyser';
import { useCanvasScene } from './canvasScene';
import { frequencyBuffer, pacedStep, useLatest, type Paint, type SceneProps } from './sceneKit';
import { sceneClass } from './sceneLoop';

/** What one drawn frame of a scene reads. */
export interface SpectrumFrame {
  now: number;
  /** Layout size in CSS pixels. */
  w: number;
  h: number;
  /** Seconds since the last frame (`pacedStep`). */
  dt: number;
  /** The analyser's frequency bytes of this frame. */
  bytes: Uint8Array;
  /** The crossfader, 0 (deck A) to 100 (deck B), and the same as 0 to 1. */
  mix: number;
  blend: number;
  analyser: SceneAnalyser | null | undefined;
}

/** What a scene learns when it starts: the tempo (0 when unknown) and the analyser. */
export interface SpectrumStart {
  bpm: number;
  analyser: SceneAnalyser | null | undefined;
}

export interface SpectrumCanvasProps {
  scene: SceneProps;
  /** The canvas's class, e.g. "memory-tunnel". */
  name: string;
  label: string;
  /** Pixel-ratio cap. */
  cap: number;
  /** A tempo change starts the scene over with fresh state. */
  restartOnTempo?: boolean;
  /** Builds one activation's state and returns its drawing. */
  start(g: Paint, at: SpectrumStart): (frame: SpectrumFrame) => void;
}

export function SpectrumCanvas({
  scene,
  name,
  label,
  cap,
  restartOnTempo,
  start,
}: SpectrumCanvasProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useLatest(scene);
  const bpm = scene.bpm ?? 0;
  useCanvasScene(canvas, {
    active: scene.active,
    restartKey: restartOnTempo ? bpm : undefined,
    cap,
    begin(g) {
      const { analyser } = latest.current;
      const bytes = frequencyBuffer(analyser);
      const draw = start(g, { bpm: latest.current.bpm ?? 0, analyser });
      let last = 0;
      return (now, w, h) => {
        const dt = pacedStep(last ? (now - last) / 1000 : 0);
        last = now;
        const live = latest.current;
        live.analyser?.getByteFrequencyData(bytes);
        const mix = live.mix ?? 50;
        draw({ now, w, h, dt, bytes, mix, blend: mix / 100, analyser: live.analyser });
      };
    },
  });
  return <canvas ref={canvas} className={sceneClass(name, scene.active)} aria-label={label} />;
}
