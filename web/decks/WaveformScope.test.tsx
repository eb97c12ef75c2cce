import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeckSnapshot, TrackAnalysis } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { scopeView, TILE_PX } from './scopeLayer';
import { WaveformScope, type WaveformScopeProps } from './WaveformScope';

const WIDTH = 1000;

/** A track of `duration` s at 120 BPM (bars of 2 s from 0.5 s), with a flat overview. */
const analysis = (duration = 200): TrackAnalysis => ({
  bpm: 120,
  downbeat: 0.5,
  duration,
  bands: { low: Array(100).fill(0.5), mid: Array(100).fill(0.5), high: Array(100).fill(0.5) },
});

const snapshot = (over: Partial<DeckSnapshot> = {}): DeckSnapshot => ({
  ...EMPTY_SNAPSHOT,
  track: 'ARTIST - SONG',
  analysis: analysis(),
  time: 60,
  cue: 10,
  gridReady: true,
  ...over,
});

/** Per canvas: the furthest x its paths reach, its filled rectangles and the images drawn into it. */
interface Drawn {
  reach: number;
  rects: { x: number; y: number }[];
  images: { image: HTMLCanvasElement; x: number; width: number }[];
}
const drawn = new Map<HTMLCanvasElement, Drawn>();
const drawnOn = (canvas: HTMLCanvasElement): Drawn => {
  let entry = drawn.get(canvas);
  if (!entry) {
    entry = { reach: 0, rects: [], images: [] };
    drawn.set(canvas, entry);
  }
  return entry;
};

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'],
  });
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (
    this: HTMLElement,
  ) {
    return this.classList.contains('scope-wave') ? WIDTH : 0;
  });
  drawn.clear();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (
    this: HTMLCanvasElement,
  ) {
    const on = drawnOn(this);
    const reach = (x: number) => (on.reach = Math.max(on.reach, x));
    return {
      beginPath() {},
      closePath() {},
      fill() {},
      moveTo: reach,
      lineTo: reach,
      fillRect: (x: number, y: number) => on.rects.push({ x, y }),
      clearRect() {
        on.rects = [];
        on.images = [];
      },
      drawImage: (image: HTMLCanvasElement, x: number, _y: number, width: number) =>
        on.images.push({ image, x, width }),
      getImageData() {},
      fillStyle: '',
    } as unknown as CanvasRenderingContext2D;
  } as never);
});
afterEach(() => vi.useRealTimers());

function renderScope(data: DeckSnapshot, over: Partial<WaveformScopeProps> = {}) {
  const props: WaveformScopeProps = { id: 'A', data, zoom: 16, context: null, onNudge: vi.fn() };
  const view = render(<WaveformScope {...props} {...over} />);
  const row = view.container.querySelector('.scope-row') as HTMLElement;
  /** What the row's canvas shows now: the tiles copied into it, and its cue mark. */
  const shown = () => {
    const canvas = row.querySelector<HTMLCanvasElement>('canvas.scope-view');
    return canvas ? drawnOn(canvas) : { reach: 0, rects: [], images: [] };
  };
  /** Device pixels of track time 0 in the row (the tiles' shift). */
  const shift = () => {
    const { image, x, width } = shown().images[0];
    return x - Number(image.dataset.tile) * width;
  };
  const stretch = () => shown().images[0].width / TILE_PX;
  return {
    row,
    update: (next: DeckSnapshot) =>
      view.rerender(<WaveformScope {...props} {...over} data={next} />),
    frames: (count = 1) => act(() => void vi.advanceTimersByTime(16 * count)),
    wait: (ms: number) => act(() => void vi.advanceTimersByTime(ms)),
    tiles: () => shown().images.map(({ image }) => image),
    shift,
    /** Track seconds across the row, from the cue mark's place (10 s, 2 px wide). */
    shownSeconds: () => {
      const cue = shown().rects.at(-1)!.x + 1;
      return WIDTH / ((cue - shift()) / 10);
    },
    stretch,
    /** The notches drawn into the tiles in place, at track seconds (62.5 canvas px a second). */
    notches: (kind: 'bar' | 'half') =>
      shown().images.flatMap(({ image }) =>
        drawnOn(image)
          .rects.filter((notch) => (notch.y === 0) === (kind === 'bar') && notch.x < image.width)
          .map((notch) => (Number(image.dataset.tile) * TILE_PX + notch.x) / 62.5),
      ),
  };
}

describe('scope view', () => {
  it.each([
    ['settled at the deck rate', 1.1, 1],
    ['just after the change: the tiles are stretched', 1, 1 / 1.1],
  ])('at zoom 16 and rate 1.1, %s, it shows 17.6 s', (_, displayed, stretch) => {
    const view = scopeView(WIDTH, 16, displayed, 1.1);
    expect(view.span).toBeCloseTo(17.6, 9);
    expect(view.liveScale).toBeCloseTo(stretch, 12);
    expect(view.tileSeconds).toBeCloseTo(TILE_PX / view.scale, 12);
  });
});

describe('WaveformScope', () => {
  it('at rate 1.1 shows 17.6 s: stretched at once, redrawn once the rate has held 400 ms', () => {
    const scope = renderScope(snapshot({ rate: 1.1 }));
    scope.frames();
    expect(scope.stretch()).toBeCloseTo(1 / 1.1, 6);
    expect(scope.shownSeconds()).toBeCloseTo(17.6, 6);
    const first = scope.tiles();
    scope.wait(380); // 396 ms since the rate was first seen
    expect(scope.tiles()).toEqual(first);
    scope.wait(40);
    scope.frames();
    expect(scope.stretch()).toBe(1);
    expect(scope.shownSeconds()).toBeCloseTo(17.6, 6);
    expect(scope.tiles().some((tile) => first.includes(tile))).toBe(false);
  });

  it('never redraws for a rate wobble under 0.002', () => {
    const scope = renderScope(snapshot());
    scope.frames();
    const first = scope.tiles();
    for (const rate of [1.0015, 0.9985, 1.0019]) {
      scope.update(snapshot({ rate }));
      scope.wait(500);
    }
    expect(scope.tiles()).toEqual(first);
    expect(scope.stretch()).toBeCloseTo(1 / 1.0019, 9);
  });

  it('draws no grid notches before the grid is ready, then bars and half bars in the tiles', () => {
    const scope = renderScope(snapshot({ gridReady: false }));
    scope.frames();
    expect(scope.notches('bar').length + scope.notches('half').length).toBe(0);
    scope.update(snapshot({ gridReady: true }));
    scope.frames();
    // The tiles shown around 60 s at 62.5 px/s span 49.152 s to 73.728 s: bars every 2 s
    // from 0.5, half bars between.
    const bars = scope.notches('bar').sort((a, b) => a - b);
    expect([bars.length, scope.notches('half').length]).toEqual([12, 13]);
    expect(bars[0]).toBeCloseTo(50.5, 1);
    expect(scope.row.querySelectorAll('.scope-wave > :not(.scope-view, .scope-head)')).toHaveLength(
      0,
    );
  });

  it('makes tiles only up to the end of a 10 s track', () => {
    const scope = renderScope(snapshot({ analysis: analysis(10), time: 5 }));
    scope.frames();
    const tiles = scope.tiles();
    expect(tiles.map((tile) => tile.dataset.tile)).toEqual(['0', '1']);
    // 8.192 s per tile: the second holds 1.808 s of track, 113 of its 512 columns.
    expect(drawnOn(tiles[1]).reach).toBeCloseTo(113, 0);
  });

  it('shows the stopped position after the deck stops and rests until the next snapshot', () => {
    let now = 0;
    const context = { currentTime: 0, outputLatency: 0 };
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const scope = renderScope(snapshot({ playing: true, time: 60, clock: 0 }), {
      context: context as unknown as AudioContext,
    });
    const frame = vi.spyOn(window, 'requestAnimationFrame');
    const step = () => {
      now += 100;
      context.currentTime = now / 1000;
      scope.frames(7);
    };
    step();
    const playing = scope.shift();
    step();
    expect(scope.shift()).not.toBe(playing);
    expect(scope.row.classList.contains('running')).toBe(true);

    scope.update(snapshot({ playing: false, time: 61.6, clock: context.currentTime }));
    scope.frames();
    expect(scope.shift()).toBe(WIDTH / 2 - 3850);
    expect(scope.row.querySelector('.scope-title')!.textContent).toBe(
      'ARTIST - SONG 01:01 / 03:20',
    );
    const asked = frame.mock.calls.length;
    step();
    expect(frame.mock.calls.length).toBe(asked);
  });

  it('without an analysis says the deck is empty and makes no tiles', () => {
    const scope = renderScope(snapshot({ analysis: null, track: 'NO SIGNAL' }));
    scope.frames();
    expect(scope.row.className).toBe('scope-row scope-a empty');
    expect(scope.row.textContent).toContain('Deck A is empty');
    expect(scope.row.querySelector('.scope-id')!.textContent).toBe('A EMPTY');
    expect(scope.tiles()).toEqual([]);
  });

  it('turns sideways swipes into nudges, one per 25 ms', () => {
    const onNudge = vi.fn();
    const scope = renderScope(snapshot(), { onNudge });
    const swipe = (deltaX: number, deltaY: number, timeStamp: number) =>
      act(() => {
        const event = new WheelEvent('wheel', { deltaX, deltaY, bubbles: true });
        Object.defineProperty(event, 'timeStamp', { value: timeStamp });
        scope.row.dispatchEvent(event);
      });
    swipe(-10, 1, 100); // left: forward
    swipe(-10, 1, 110); // too soon
    swipe(8, 2, 130); // right: back
    swipe(1.5, 0, 200); // a resting finger
    swipe(5, 9, 300); // mostly vertical: the page scrolls
    expect(onNudge.mock.calls).toEqual([[1], [-1]]);
  });
});
