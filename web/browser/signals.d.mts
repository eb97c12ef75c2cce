export function kickTimes(bpm: number, seconds: number, first?: number): number[];
export function drumLoop(
  sampleRate: number,
  seconds: number,
  bpm: number,
  first?: number,
): Float32Array<ArrayBuffer>;
export function tones(
  sampleRate: number,
  seconds: number,
  frequencies: number[],
  amplitude: number,
): Float32Array<ArrayBuffer>;
