// Where the grid's beats sit (the kick phase) and which of every four is bar one (the bar
// phase), searched over the band onsets. Runs inside the analysis worker only.
import { FRAME_SECONDS, localPeak } from './bandOnsets';

/** Beats this close to either end of the track (s) are not searched. */
const EDGE_SECONDS = 5;
/** Longest stretch searched (s). */
const MAX_SECONDS = 360;
/** The rival phase must lie at least this far (s) from the best one. */
const RIVAL_PHASE_DISTANCE = 0.05;

export interface Onsets {
  low: Float64Array;
  mid: Float64Array;
  high: Float64Array;
  full: Float64Array;
}

export interface KickPhase {
  /** Shift (s) from the library's anchor onto the kicks. */
  offset: number;
  kickConfidence: number;
}

export interface BarPhase {
  barPhase: number;
  barConfidence: number;
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

/** Mean of the first `keep` values sorted descending; 0 for none. */
function topMean(values: number[], keep: number, weight: (j: number) => number = () => 1): number {
  const kept = values.sort((a, b) => b - a).slice(0, keep);
  let sum = 0;
  kept.forEach((value, j) => (sum += value * weight(j)));
  return sum / Math.max(1, kept.length);
}

/** Ranks scored options, best first; equal scores keep their order. */
const ranked = <T extends { score: number }>(options: T[]) =>
  [...options].sort((a, b) => b.score - a.score);

/** The offset within half a beat of the anchor that puts the beats on the strongest kicks. */
export function kickPhase(
  lowOnset: Float64Array,
  anchor: number,
  beat: number,
  analysedSeconds: number,
): KickPhase {
  const options: { offset: number; score: number }[] = [];
  const lastTime = Math.min(analysedSeconds - EDGE_SECONDS, MAX_SECONDS);
  for (let m = 0; ; m++) {
    const offset = -beat / 2 + m * FRAME_SECONDS;
    if (offset > beat / 2 + FRAME_SECONDS / 2) break;
    const hits: number[] = [];
    const first = Math.max(0, Math.ceil((EDGE_SECONDS - anchor - offset) / beat));
    const last = Math.floor((lastTime - anchor - offset) / beat);
    for (let k = first; k <= last; k++) hits.push(localPeak(lowOnset, anchor + offset + k * beat));
    const keep = Math.max(8, Math.ceil(hits.length * 0.5));
    // Later hits count a little less, so a few huge kicks cannot outvote a steady pulse.
    options.push({ offset, score: topMean(hits, keep, (j) => 1 / (1 + 0.012 * j)) });
  }
  const order = ranked(options);
  const best = order[0];
  const distance = (offset: number) => {
    const d = Math.abs(offset - best.offset) % beat;
    return Math.min(d, beat - d);
  };
  const rival =
    order.find((option) => distance(option.offset) >= RIVAL_PHASE_DISTANCE) ??
    order[order.length - 1];
  return {
    offset: best.offset,
    kickConfidence: clamp01((best.score - rival.score) / (best.score || 1)),
  };
}

/** The sum of `count` frames of an energy curve from frame `from` in steps of `direction`. */
function energyRun(energy: Float64Array, from: number, direction: 1 | -1, count: number): number {
  let sum = 0;
  for (let o = 1; o <= count; o++) {
    const i = from + direction * o;
    if (i >= 0 && i < energy.length) sum += energy[i];
  }
  return sum;
}

/** Which beat of every four (counted from the anchor) opens the bar. */
export function barPhase(
  onsets: Onsets,
  fullEnergy: Float64Array,
  anchor: number,
  beat: number,
  analysedSeconds: number,
): BarPhase {
  const lastTime = Math.min(analysedSeconds - 2, MAX_SECONDS);
  const reach = Math.max(1, Math.round((2 * beat) / FRAME_SECONDS));
  const options: { phase: number; score: number }[] = [];
  for (let phase = 0; phase < 4; phase++) {
    const accents: number[] = [];
    const boundaries: number[] = [];
    for (let k = phase; ; k += 4) {
      const point = anchor + k * beat;
      if (point > lastTime) break;
      if (point < EDGE_SECONDS) continue;
      const low = localPeak(onsets.low, point);
      const following =
        localPeak(onsets.low, point + beat) +
        localPeak(onsets.low, point + 2 * beat) +
        localPeak(onsets.low, point + 3 * beat);
      const contrast = Math.max(0, low - following / 3);
      accents.push(
        0.42 * low +
          0.28 * localPeak(onsets.full, point) +
          0.1 * localPeak(onsets.mid, point) +
          0.04 * localPeak(onsets.high, point) +
          0.42 * contrast,
      );
      // A bar line often changes the sound: compare the two beats before and after.
      const centre = Math.round(point / FRAME_SECONDS);
      const before = energyRun(fullEnergy, centre, -1, reach);
      const after = energyRun(fullEnergy, centre, 1, reach);
      boundaries.push(Math.abs(after - before) / reach);
    }
    const accentScore = topMean(accents, Math.max(8, Math.ceil(accents.length * 0.65)));
    const boundaryScore = topMean(boundaries, Math.max(2, Math.ceil(boundaries.length * 0.125)));
    options.push({ phase, score: accentScore + 0.38 * boundaryScore });
  }
  const [best, second] = ranked(options);
  return {
    barPhase: best.phase,
    barConfidence: clamp01((best.score - second.score) / (best.score || 1)),
  };
}
