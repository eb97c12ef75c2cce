import { describe, expect, it } from 'vitest';
import type { TrackAnalysis } from './deckTypes';
import { drawScopeTile, scopeEnvelopes, type TileCanvas } from './scopeDraw';

const track = (duration: number, low: number[], mid = low, high = low): TrackAnalysis => ({
  bpm: 120,
  downbeat: 0,
  duration,
  bands: { low, mid, high },
});

/** A canvas that keeps each filled path: its colour and its points. */
function recordingCanvas() {
  const paths: { colour: string; points: [number, number][] }[] = [];
  let points: [number, number][] = [];
  const canvas: TileCanvas = {
    fillStyle: '',
    beginPath: () => void (points = []),
    moveTo: (x, y) => void points.push([x, y]),
    lineTo: (x, y) => void points.push([x, y]),
    closePath: () => undefined,
    fill: () => void paths.push({ colour: String(canvas.fillStyle), points }),
  };
  return { canvas, paths };
}

describe('scopeEnvelopes', () => {
  it('holds each peak with a 70 ms release', () => {
    // 100 values over 7 s: 70 ms per value, so each value keeps 1/e of the last.
    const { bands } = scopeEnvelopes(track(7, [1, 0, 0, 0.5, ...Array(96).fill(0)]));
    expect(Array.from(bands.low.slice(0, 5))).toEqual(
      [1, Math.exp(-1), Math.exp(-2), 0.5, 0.5 * Math.exp(-1)].map((x) => Math.fround(x)),
    );
  });

  it.each([
    [
      'the 99th percentile of the held levels',
      Array.from({ length: 1000 }, (_, k) => k / 999),
      0.99,
    ],
    ['1 for a silent band', Array(50).fill(0), 1],
    ['1 for an empty band', [], 1],
    ['at least 0.0001', [0.00001, ...Array(9).fill(0)], 0.0001],
  ])('takes as reference %s', (_, values, reference) => {
    expect(scopeEnvelopes(track(1, values)).reference.low).toBeCloseTo(reference, 3);
  });

  it('is computed once per analysis', () => {
    const analysis = track(1, [0.5, 1]);
    expect(scopeEnvelopes({ ...analysis })).toBe(scopeEnvelopes(analysis));
  });
});

describe('drawScopeTile', () => {
  it('draws the three bands as mirrored envelopes, low first, up to the track end', () => {
    // A 10 s track, 10 values a second at full level; the tile starts 2 s before the end.
    const { canvas, paths } = recordingCanvas();
    drawScopeTile(canvas, track(10, Array(100).fill(1)), 8, 0.01, 512, 100);
    expect(paths.map((path) => path.colour)).toEqual(['#126ef8', '#e38a00', '#f4f5f1']);
    const [low] = paths;
    expect(Math.max(...low.points.map(([x]) => x))).toBe(200); // nothing past 10 s
    expect(low.points[0]).toEqual([0, 50 - 48]); // 0.96 of the half height
    expect(low.points.at(-1)).toEqual([0, 50 + 48]);
    expect(paths[2].points[1]).toEqual([0.5, 50 - 23]);
  });

  it('lifts quiet levels by the 0.65 power and keeps a hairline for silence', () => {
    const values = [...Array(50).fill(1), ...Array(50).fill(0.25)];
    const { canvas, paths } = recordingCanvas();
    // 70 ms per value at 1 s per pixel: each column sees ten values.
    drawScopeTile(canvas, track(7, values, Array(100).fill(0)), 0, 1, 512, 100);
    const top = (path: (typeof paths)[number]) => path.points.slice(1, 8).map(([, y]) => 50 - y);
    expect(top(paths[0])[0]).toBeCloseTo(48, 9);
    expect(top(paths[0])[6]).toBeCloseTo(0.25 ** 0.65 * 48, 5);
    expect(top(paths[1])).toEqual(Array(7).fill(0.5));
  });

  it('draws nothing from past the end or without an overview', () => {
    const { canvas, paths } = recordingCanvas();
    drawScopeTile(canvas, track(10, Array(100).fill(1)), 10, 0.01, 512, 100);
    drawScopeTile(canvas, track(10, []), 0, 0.01, 512, 100);
    expect(paths).toEqual([]);
  });
});
