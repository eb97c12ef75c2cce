// The factory of the six spectrum scenes: it owns the canvas, the loop and the music
// analysis, and calls the scene's own `setup` (state for a canvas size) and `draw`.
import { useRef } from 'react';
import { band, frequencyBuffer, hsla, useLatest, type Paint, type SceneProps } from './sceneKit';
import { cappedRatio, sceneClass, useSceneLoop } from './sceneLoop';

export const SCENE_BACKGROUND = '#050507';

/** The warm off-white ink. */
export const ink = (a = 1) => `rgba(236,233,226,${a})`;

export type Accent = (l?: number, a?: number) => string;

/** The accent colour: the decks' key hue, or a muted blue (205°, 35 %) without keys. */
export function accentColour(accentHue: number | null | undefined): Accent {
  const keyed = accentHue !== null && accentHue !== undefined;
  const hue = keyed ? accentHue : 205;
  const saturation = keyed ? 70 : 35;
  return (l = 62, a = 1) => hsla(hue, saturation, l, a);
}

export const SPECTRUM_POINTS = 64;

export interface Music {
  onset: boolean;
  /** 1 on an onset, falling to 0.4 % per second. */
  kick: number;
  bass: number;
  mid: number;
  hat: number;
  /** 64 values 0..1, dense in the low end. */
  spectrum: Float32Array;
}

export interface MusicTracker {
  music: Music;
  previousBass: number;
  /** Seconds since activation of the last onset, −1 before the first. */
  lastOnset: number;
}

export const createMusicTracker = (): MusicTracker => ({
  music: {
    onset: false,
    kick: 0,
    bass: 0,
    mid: 0,
    hat: 0,
    spectrum: new Float32Array(SPECTRUM_POINTS),
  },
  previousBass: 0,
  lastOnset: -1,
});

/** One frame of music analysis at `t` seconds since activation, `dt` since the last frame. */
export function updateMusic(tracker: MusicTracker, bytes: Uint8Array, t: number, dt: number) {
  const { music } = tracker;
  const bass = band(bytes, 1, 8);
  const rise = bass - tracker.previousBass;
  tracker.previousBass = bass;
  music.onset = rise > 0.04 && t - tracker.lastOnset > 0.2;
  if (music.onset) {
    music.kick = 1;
    tracker.lastOnset = t;
  }
  music.kick *= Math.pow(0.004, dt);
  music.bass = bass;
  music.mid = band(bytes, 8, 60);
  music.hat = band(bytes, 120, 300);
  for (let p = 0; p < SPECTRUM_POINTS; p++) {
    music.spectrum[p] = (bytes[Math.floor(Math.pow(p / 63, 2) * 400) + 1] ?? 0) / 255;
  }
}

export interface ModernParams {
  g: Paint;
  w: number;
  h: number;
  /** Seconds since activation. */
  t: number;
  music: Music;
  bpm: number;
  title: string;
  keyLabel: string;
  accent: Accent;
  ink: typeof ink;
}

export function createModernScene<S>(
  classes: string,
  label: string,
  setup: (w: number, h: number) => S,
  draw: (params: ModernParams, state: S) => void,
) {
  return function ModernScene(props: SceneProps) {
    const canvas = useRef<HTMLCanvasElement>(null);
    const latest = useLatest(props);
    useSceneLoop(canvas, {
      active: props.active,
      scale: cappedRatio(2),
      paced: false,
      start(element) {
        const g = element.getContext('2d');
        if (!g) return null;
        const bytes = frequencyBuffer(latest.current.analyser);
        const tracker = createMusicTracker();
        const start = performance.now();
        let last = start;
        let state: S | null = null;
        return {
          resize() {
            state = null;
          },
          frame(now, { w, h, ratio }) {
            const dt = Math.min(0.05, Math.max(0, (now - last) / 1000));
            const t = Math.max(0, (now - start) / 1000);
            last = now;
            const live = latest.current;
            live.analyser?.getByteFrequencyData(bytes);
            updateMusic(tracker, bytes, t, dt);
            state ??= setup(w, h);
            g.setTransform(ratio, 0, 0, ratio, 0, 0);
            draw(
              {
                g,
                w,
                h,
                t,
                music: tracker.music,
                bpm: live.bpm ?? 0,
                title: live.title ?? '',
                keyLabel: live.keyLabel ?? '',
                accent: accentColour(live.accentHue),
                ink,
              },
              state,
            );
          },
        };
      },
    });
    return (
      <canvas
        ref={canvas}
        className={sceneClass(`modern-scene ${classes}`, props.active)}
        aria-label={label}
      />
    );
  };
}
