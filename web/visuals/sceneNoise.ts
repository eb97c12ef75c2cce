// Cheap deterministic noise for the spectrum scenes: a sine hash and value noise on it.

export const fract = (x: number) => x - Math.floor(x);

/** A pseudo-random value 0..1 for a pair of numbers. */
export const hash2 = (a: number, b: number) => fract(Math.sin(127.1 * a + 311.7 * b) * 43758.5453);

/** Smooth noise 0..1: the hash at the lattice corners, blended with a smoothstep weight. */
export function valueNoise(x: number, y: number): number {
  const i = Math.floor(x);
  const j = Math.floor(y);
  const fx = x - i;
  const fy = y - j;
  const sx = fx * fx * (3 - 2 * fx);
  const sy = fy * fy * (3 - 2 * fy);
  const a = hash2(i, j);
  const b = hash2(i + 1, j);
  const c = hash2(i, j + 1);
  const d = hash2(i + 1, j + 1);
  return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
}
