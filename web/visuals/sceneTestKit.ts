// Test doubles for scenes in jsdom: animation frames run by hand and a 2D context that
// accepts every call and records what was drawn.
import { vi } from 'vitest';

export interface FrameDriver {
  /** Callbacks waiting for the next animation frame, by id. */
  pending: Map<number, FrameRequestCallback>;
  cancelled: number[];
  /** Runs every waiting callback with the timestamp `now`. */
  run(now: number): void;
}

export function driveAnimationFrames(): FrameDriver {
  const pending = new Map<number, FrameRequestCallback>();
  const cancelled: number[] = [];
  let next = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    pending.set(next, callback);
    return next++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    cancelled.push(id);
    pending.delete(id);
  });
  return {
    pending,
    cancelled,
    run(now) {
      const due = [...pending.values()];
      pending.clear();
      for (const callback of due) callback(now);
    },
  };
}

/** A 2D context that takes any call; `calls` names them in order. */
export function recordingContext(calls: string[] = []): CanvasRenderingContext2D {
  const gradient = { addColorStop: () => undefined };
  const target: Record<string, unknown> = {
    calls,
    measureText: (text: string) => ({ width: text.length * 10 }),
    createLinearGradient: () => gradient,
    createRadialGradient: () => gradient,
    getTransform: () => ({ a: 1 }),
  };
  return new Proxy(target, {
    get(object, name: string) {
      if (name in object) return object[name];
      return (...args: unknown[]) => {
        calls.push(name);
        void args;
      };
    },
    set(object, name: string, value) {
      object[name] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

/** Canvases get a recording 2D context (WebGL2 none); returns the canvases asked. */
export function stubCanvasContexts(): HTMLCanvasElement[] {
  const asked: HTMLCanvasElement[] = [];
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (
    this: HTMLCanvasElement,
    kind: string,
  ) {
    asked.push(this);
    return kind === '2d' ? recordingContext() : null;
  } as typeof HTMLCanvasElement.prototype.getContext);
  return asked;
}
