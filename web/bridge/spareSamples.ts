// Sample arrays the keylock player handed back when its deck let go of a track. The next
// decode fills them instead of fresh memory: on these machines the first touch of a fresh
// 100 MB buffer costs the page's thread many times the copy itself. Held only briefly,
// one set at a time; a set not taken soon, or not fitting, is freed.
import { releaseBuffer } from './releaseBuffer';

/** A spare set not taken within this (ms) is freed. */
const SPARE_MS = 10_000;
/** A spare array may be at most this much longer than the track it takes. */
const SPARE_SLACK = 1.25;

let spare: Float32Array[] = [];
let expiry: ReturnType<typeof setTimeout> | undefined;

function freeSpare() {
  clearTimeout(expiry);
  for (const data of spare) releaseBuffer(data.buffer);
  spare = [];
}

/** Keeps `channels` for the next decode (freeing the set kept before). */
export function offerSpareSamples(channels: Float32Array[]): void {
  freeSpare();
  spare = channels;
  expiry = setTimeout(freeSpare, SPARE_MS);
}

/**
 * `count` arrays of `frames` samples over the spare set's memory, or null (the set is freed)
 * when it has too few arrays or they are too short or far too long.
 */
export function takeSpareSamples(count: number, frames: number): Float32Array[] | null {
  const whole = spare.map((data) => new Float32Array(data.buffer));
  const fits =
    whole.length >= count &&
    whole.every((data) => data.length >= frames && data.length <= frames * SPARE_SLACK);
  if (!fits) {
    freeSpare();
    return null;
  }
  clearTimeout(expiry);
  spare = [];
  for (const data of whole.slice(count)) releaseBuffer(data.buffer);
  return whole.slice(0, count).map((data) => data.subarray(0, frames));
}
