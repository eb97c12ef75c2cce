// Where the Neon Dino Runner's cacti are in a full-screen shot, and how often they come.
// At 1920 × 1080 the ground line is at 864 px and a cactus trunk (about 30 px wide, at
// least 99 px tall) crosses the band from 805 to 850 px; the dinosaur and its sparks stay
// left of 620 px.

const BAND = [805, 850];
const FROM_X = 620;

/** Left edges (px) of the cacti right of the dinosaur in a PPM shot. */
export function cactusEdges({ width, data }) {
  const columns = [];
  for (let x = 0; x < width; x++) {
    let r = 0;
    let g = 0;
    let b = 0;
    for (let y = BAND[0]; y < BAND[1]; y += 3) {
      const i = 3 * (y * width + x);
      r += data[i];
      g += data[i + 1];
      b += data[i + 2];
    }
    const n = Math.ceil((BAND[1] - BAND[0]) / 3);
    columns.push([r / n, g / n, b / n]);
  }
  // The ground's own colour: the median column.
  const ground = [0, 1, 2].map((c) => {
    const values = columns.map((column) => column[c]).sort((p, q) => p - q);
    return values[Math.floor(values.length / 2)];
  });
  const edges = [];
  let start = -1;
  let gap = 0;
  for (let x = FROM_X; x <= width; x++) {
    const column = columns[x];
    const lit =
      x < width &&
      Math.abs(column[0] - ground[0]) +
        Math.abs(column[1] - ground[1]) +
        Math.abs(column[2] - ground[2]) >
        60;
    if (lit) {
      if (start < 0) start = x;
      gap = 0;
    } else if (start >= 0 && ++gap > 3) {
      if (x - gap - start >= 15) edges.push(start);
      start = -1;
    }
  }
  return edges;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/**
 * The time between cacti from shots {t (s), edges}: the scroll speed from each cactus's
 * move between neighbouring shots, then the times the cacti crossed one line.
 */
export function cactusPeriod(shots) {
  const speeds = [];
  for (let i = 1; i < shots.length; i++) {
    const dt = shots[i].t - shots[i - 1].t;
    for (const x of shots[i - 1].edges) {
      const next = shots[i].edges.find(
        (x2) => x2 < x - 0.2 * dt * 400 && x2 > x - 2 * dt * 400,
      );
      if (next !== undefined) speeds.push((x - next) / dt);
    }
  }
  if (speeds.length === 0) return { speed: NaN, period: NaN, crossings: [] };
  const speed = median(speeds);
  const line = 1200;
  const crossings = [];
  for (const shot of shots) {
    for (const x of shot.edges) {
      const t = shot.t + (x - line) / speed;
      // Sightings of one cactus agree to a fraction of a second.
      if (!crossings.some((c) => Math.abs(c - t) < 0.6)) crossings.push(t);
    }
  }
  crossings.sort((a, b) => a - b);
  const gaps = crossings.slice(1).map((t, i) => t - crossings[i]);
  return { speed, period: median(gaps), crossings };
}
