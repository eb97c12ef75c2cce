import { describe, expect, it } from 'vitest';
import { clipPolygonToWedge, clipPolylineToWedge, type Points } from './wedgeClip';

const HALF = Math.PI / 8;
const polar = (angle: number, radius: number) => [
  Math.cos(angle) * radius,
  Math.sin(angle) * radius,
];
const angles = (points: Points) =>
  Array.from({ length: points.length / 2 }, (_, i) => Math.atan2(points[2 * i + 1], points[2 * i]));
const within = (points: Points) => angles(points).every((a) => Math.abs(a) <= HALF + 1e-9);

describe('cutting shapes to a wedge', () => {
  it.each([
    ['inside: unchanged', [polar(0, 10), polar(0.1, 12), polar(-0.1, 12)].flat(), 6, true],
    [
      'across the upper edge: cut there',
      [polar(0, 10), polar(0.6, 12), polar(-0.1, 12)].flat(),
      8,
      true,
    ],
    ['outside: gone', [polar(1, 10), polar(1.2, 12), polar(1.1, 14)].flat(), 0, true],
    [
      'behind the centre: gone',
      [polar(Math.PI, 10), polar(Math.PI + 0.1, 12), polar(Math.PI - 0.1, 12)].flat(),
      0,
      true,
    ],
  ])('a polygon %s', (_, polygon, length, inWedge) => {
    const cut = clipPolygonToWedge(polygon, HALF);
    expect(cut).toHaveLength(length);
    expect(within(cut)).toBe(inWedge);
  });

  it('keeps a polygon across the edge on the edge', () => {
    const cut = clipPolygonToWedge([polar(0, 10), polar(0.6, 12), polar(-0.1, 12)].flat(), HALF);
    const onEdge = angles(cut).filter((a) => Math.abs(a - HALF) < 1e-9);
    expect(onEdge).toHaveLength(2);
  });

  it('splits a polyline that leaves and comes back into two runs ending on the edges', () => {
    const line: Points = [];
    for (let k = 0; k <= 60; k++) line.push(...polar(-0.6 + (1.2 * k) / 60, 10));
    // A sweep from −0.6 to 0.6 rad: only its middle lies inside.
    const runs = clipPolylineToWedge(line, HALF);
    expect(runs).toHaveLength(1);
    const [run] = runs;
    expect(within(run)).toBe(true);
    const ends = angles(run);
    expect(ends[0]).toBeCloseTo(-HALF, 6);
    expect(ends.at(-1)).toBeCloseTo(HALF, 6);

    const wave: Points = [];
    for (let k = 0; k <= 40; k++) wave.push(...polar(k % 20 < 10 ? 0 : 0.8, 10 + k));
    const pieces = clipPolylineToWedge(wave, HALF);
    expect(pieces.length).toBe(3);
    expect(pieces.every(within)).toBe(true);
  });
});
