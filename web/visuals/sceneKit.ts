// Small pieces every scene shares: the properties the stage hands it, the analyser's
// buffers, band values and colour texts.
import { useEffect, useRef } from 'react';
import type { SceneAnalyser } from './frameAnalyser';

export interface SceneProps {
  active: boolean;
  analyser?: SceneAnalyser | null;
  mix?: number;
  bpm?: number;
  accentHue?: number | null;
  title?: string;
  keyLabel?: string;
}

/** A scene's 2D drawing surface. */
export type Paint = CanvasRenderingContext2D;

/** Mean of the frequency bytes at bins a to b − 1, divided by 255. */
export function band(bytes: Uint8Array, a: number, b: number): number {
  let sum = 0;
  for (let i = a; i < b; i++) sum += bytes[i] ?? 0;
  return sum / ((b - a) * 255);
}

/** A buffer of the analyser's bin count (1,024 without one). */
export const frequencyBuffer = (analyser: SceneAnalyser | null | undefined) =>
  new Uint8Array(analyser?.frequencyBinCount || 1024);

/** A buffer of the analyser's FFT size (2,048 without one). */
export const timeBuffer = (analyser: SceneAnalyser | null | undefined) =>
  new Uint8Array(analyser?.fftSize || 2048);

export const hsla = (h: number, s: number, l: number, a: number) => `hsla(${h},${s}%,${l}%,${a})`;

/** Smoothing once per drawn frame: the value moves `factor` of the way to the target. */
export const ease = (value: number, target: number, factor: number) =>
  value + (target - value) * factor;

/** Elapsed seconds of a paced scene's frame: capped at 0.05, 0.033 when nothing passed. */
export const pacedStep = (elapsedSeconds: number) =>
  elapsedSeconds > 0 ? Math.min(0.05, elapsedSeconds) : 0.033;

/** The latest value of `value`, for loops that must not restart when it changes. */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useEffect(() => {
    ref.current = value;
  });
  return ref;
}

/** Removes the spent items at the front of a list (their life at or below 0). */
export function dropSpent<T extends { life: number }>(items: T[]): void {
  let spent = 0;
  while (spent < items.length && items[spent].life <= 0) spent++;
  if (spent > 0) items.splice(0, spent);
}

/** A full turn in radians. */
export const TAU = Math.PI * 2;
