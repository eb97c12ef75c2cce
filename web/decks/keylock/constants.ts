// Sizes of the keylock time stretcher (WSOLA). The grain and search sizes span a whole
// bass cycle (a 40 Hz wave lasts 25 ms): with 23 ms grains and a ±5 ms search the joins
// could not line the bass up, so away from the track's tempo the bass drifted off key.

/** Grain length in frames: about 43 ms at 48 kHz. */
export const GRAIN = 2048;

/** Output frames per grain: grains overlap by half, so two Hann halves sum to 1. */
export const HOP = GRAIN / 2;

/** Alignment search radius in frames, ± around the target (15 ms at 48 kHz: bass to ~33 Hz). */
export const SEARCH = 720;

/** Coarse search step in frames; also the radius of the fine search around the coarse best. */
export const COARSE = 8;

/** Sample pairs read per coarse candidate (every COARSE-th of the HOP reference samples). */
export const COARSE_COST = HOP / COARSE;

/** Sample pairs of one whole search: 181 coarse and 17 fine candidates (40,576). */
export const SEARCH_COST = ((2 * SEARCH) / COARSE + 1) * COARSE_COST + (2 * COARSE + 1) * HOP;

/**
 * Search work per 128-frame render block (6,763 pairs): a search ends in six blocks, two
 * before its grain is due, so every block does about the same small amount of work.
 */
export const BLOCK_BUDGET = Math.ceil(SEARCH_COST / 6);

/** Playback-rate limits of the node's parameter (a quarter to four times the tempo). */
export const MIN_RATE = 0.25;
export const MAX_RATE = 4;

/**
 * Periodic Hann window, w[i] = 0.5 − 0.5·cos(2πi / GRAIN). Kept in double precision so that
 * at rate 1 the two overlapping halves add back to the very float32 sample they came from.
 */
export const WINDOW = new Float64Array(GRAIN);
for (let i = 0; i < GRAIN; i++) WINDOW[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / GRAIN);
