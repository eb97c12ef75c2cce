import { render } from '@testing-library/react';
import { useRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { cappedRatio, useSceneLoop, type SceneRun } from './sceneLoop';
import { driveAnimationFrames, type FrameDriver } from './sceneTestKit';

interface LoopProps {
  active: boolean;
  paced?: boolean;
  restartKey?: unknown;
  start(canvas: HTMLCanvasElement): SceneRun | null;
}

function Loop({ active, paced = false, restartKey, start }: LoopProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useSceneLoop(canvas, { active, paced, restartKey, scale: cappedRatio(1.5), start });
  return <canvas ref={canvas} />;
}

let frames: FrameDriver;
beforeEach(() => {
  frames = driveAnimationFrames();
});

/** A scene that counts its starts, stops and drawn frames. */
function counter() {
  const seen = { starts: 0, stops: 0, drawn: 0 };
  const start = () => {
    seen.starts += 1;
    return {
      frame: () => void (seen.drawn += 1),
      stop: () => void (seen.stops += 1),
    };
  };
  return { seen, start };
}

describe('the scene loop', () => {
  it.each([
    ['a spectrum scene draws every frame at 60 Hz', false, 60, 60],
    ['a paced scene draws 30 of them', true, 60, 30],
    ['a paced scene, 120 Hz', true, 120, 30],
    ['a paced scene, 34 Hz (a busy software renderer)', true, 34, 30],
    ['a paced scene, 24 Hz', true, 24, 24],
  ])('%s', (_, paced, rate, drawn) => {
    const { seen, start } = counter();
    render(<Loop active paced={paced} start={start} />);
    // One second of frames, with a little jitter on every timestamp.
    for (let k = 0; k < rate; k++) frames.run((k * 1000) / rate + (k % 3) * 0.3);
    expect(seen.drawn).toBe(drawn);
  });

  it('draws only while active and starts afresh at each activation', () => {
    const { seen, start } = counter();
    const view = render(<Loop active={false} start={start} />);
    frames.run(0);
    expect(seen).toEqual({ starts: 0, stops: 0, drawn: 0 });
    view.rerender(<Loop active start={start} />);
    frames.run(16);
    view.rerender(<Loop active={false} start={start} />);
    expect(frames.pending.size).toBe(0);
    frames.run(32);
    view.rerender(<Loop active start={start} />);
    frames.run(48);
    expect(seen).toEqual({ starts: 2, stops: 1, drawn: 2 });
  });

  it('restarts when its restart key (the tempo) changes', () => {
    const { seen, start } = counter();
    const view = render(<Loop active restartKey={120} start={start} />);
    view.rerender(<Loop active restartKey={120} start={start} />);
    view.rerender(<Loop active restartKey={128} start={start} />);
    expect(seen).toMatchObject({ starts: 2, stops: 1 });
    expect(frames.pending.size).toBe(1);
  });

  it('sizes the backing store to the displayed size times the capped ratio', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    let sizes: unknown;
    const start = (canvas: HTMLCanvasElement) => {
      Object.defineProperty(canvas, 'clientWidth', { value: 801 });
      Object.defineProperty(canvas, 'clientHeight', { value: 400 });
      return { frame: () => undefined, resize: (size: unknown) => void (sizes = size) };
    };
    const view = render(<Loop active start={start} />);
    const canvas = view.container.querySelector('canvas')!;
    expect([canvas.width, canvas.height]).toEqual([1202, 600]);
    expect(sizes).toEqual({ w: 801, h: 400, ratio: 1.5 });
  });

  it('contains a scene that fails to start: one log, nothing drawn, nothing waiting', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <Loop
        active
        start={() => {
          throw new Error('0:12: syntax error');
        }}
      />,
    );
    frames.run(0);
    expect(log.mock.calls).toEqual([['0:12: syntax error']]);
    expect(frames.pending.size).toBe(0);
  });
});
