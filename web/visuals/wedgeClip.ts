// Clipping to a kaleidoscope wedge by geometry instead of a canvas clip: the wedge is the
// cone between the rays at ±half around the x axis, and a clip path per wedge made the
// software renderer build a mask per wedge (four times the cost of the shapes).

/** Flat x, y pairs. */
export type Points = number[];

const side = (edgeX: number, edgeY: number, x: number, y: number) => edgeX * y - edgeY * x;

function clipPolygonToHalfPlane(
  points: Points,
  edgeX: number,
  edgeY: number,
  sign: number,
): Points {
  const out: Points = [];
  const n = points.length / 2;
  for (let i = 0; i < n; i++) {
    const ax = points[2 * i];
    const ay = points[2 * i + 1];
    const bx = points[(2 * i + 2) % points.length];
    const by = points[(2 * i + 3) % points.length];
    const sa = sign * side(edgeX, edgeY, ax, ay);
    const sb = sign * side(edgeX, edgeY, bx, by);
    if (sa >= 0) out.push(ax, ay);
    if (sa >= 0 !== sb >= 0) {
      const t = sa / (sa - sb);
      out.push(ax + (bx - ax) * t, ay + (by - ay) * t);
    }
  }
  return out;
}

/** A closed polygon cut to the wedge (empty when it lies outside). */
export function clipPolygonToWedge(points: Points, half: number): Points {
  const lower = clipPolygonToHalfPlane(points, Math.cos(-half), Math.sin(-half), 1);
  return lower.length === 0
    ? lower
    : clipPolygonToHalfPlane(lower, Math.cos(half), Math.sin(half), -1);
}

/**
 * An open polyline cut to the wedge: the runs of it that lie inside. Its segments are short
 * beside the wedge, so one that leaves the wedge does so across one edge.
 */
export function clipPolylineToWedge(points: Points, half: number): Points[] {
  const lowerX = Math.cos(-half);
  const lowerY = Math.sin(-half);
  const upperX = Math.cos(half);
  const upperY = Math.sin(half);
  // Signed distances to both edges, positive inside.
  const inset = (x: number, y: number): [number, number] => [
    side(lowerX, lowerY, x, y),
    -side(upperX, upperY, x, y),
  ];
  const runs: Points[] = [];
  let run: Points = [];
  let previous: [number, number] | null = null;
  for (let i = 0; i + 1 < points.length; i += 2) {
    const x = points[i];
    const y = points[i + 1];
    const here = inset(x, y);
    const inHere = here[0] >= 0 && here[1] >= 0;
    if (previous) {
      const inBefore = previous[0] >= 0 && previous[1] >= 0;
      if (inBefore !== inHere) {
        const outside = inHere ? previous : here;
        const e = outside[0] < 0 ? 0 : 1;
        const t = previous[e] / (previous[e] - here[e]);
        const px = points[i - 2];
        const py = points[i - 1];
        run.push(px + (x - px) * t, py + (y - py) * t);
        if (!inHere) {
          runs.push(run);
          run = [];
        }
      }
    }
    if (inHere) run.push(x, y);
    previous = here;
  }
  runs.push(run);
  return runs.filter((piece) => piece.length >= 4);
}
