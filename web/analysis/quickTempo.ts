// The quick analysis's tempo: autocorrelation of the onset strength at every candidate from
// 70 to 180 BPM, with a fix for tracks that read at half their tempo.
import { yieldToPage } from './yieldToPage';

const MIN_BPM = 70;
const MAX_BPM = 180;
const STEP_BPM = 0.25;
/** Candidates between yields. */
const SLICE = 5;
/** Below this the best tempo may be half the real one. */
const HALF_TEMPO_BELOW = 95;
/** A faster reading wins when it scores above this share of the best. */
const HALF_TEMPO_SHARE = 0.72;
/** How close (BPM) a candidate must be to 1.5 × or 2 × the best tempo. */
const HALF_TEMPO_REACH = 0.4;
/** Rivals lie further than this (BPM) from the best tempo and its double and half. */
const RIVAL_DISTANCE = 3;

export interface TempoCandidate {
  bpm: number;
  score: number;
}

/** Normalised autocorrelation of the onsets, cached per whole lag. */
function correlator(onset: Float64Array): (lag: number) => number {
  const n = onset.length;
  // squares[i]: sum of onset² over frames 0 … i − 1.
  const squares = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) squares[i + 1] = squares[i] + onset[i] * onset[i];
  const cache = new Map<number, number>();
  return (lag) => {
    const g = Math.max(1, Math.round(lag));
    const known = cache.get(g);
    if (known !== undefined) return known;
    let cross = 0;
    for (let i = g; i < n; i++) cross += onset[i] * onset[i - g];
    const late = g < n ? squares[n] - squares[g] : 0;
    const early = g < n ? squares[n - g] : 0;
    const value = cross / Math.sqrt(Math.max(1e-7, late * early));
    cache.set(g, value);
    return value;
  };
}

/** Every candidate tempo with its score, in ascending tempo. */
export async function tempoCandidates(
  onset: Float64Array,
  framesPerSecond: number,
): Promise<TempoCandidate[]> {
  const correlate = correlator(onset);
  const candidates: TempoCandidate[] = [];
  const count = Math.round((MAX_BPM - MIN_BPM) / STEP_BPM) + 1;
  for (let c = 0; c < count; c++) {
    if (c > 0 && c % SLICE === 0) await yieldToPage();
    const bpm = MIN_BPM + c * STEP_BPM;
    const lag = (60 * framesPerSecond) / bpm;
    const score =
      correlate(lag) +
      0.32 * correlate(2 * lag) +
      0.12 * correlate(4 * lag) +
      0.08 * correlate(lag / 2);
    candidates.push({ bpm, score });
  }
  return candidates;
}

/** Tempo rounded to 0.1 and its confidence (0..99) from the scored candidates. */
export function pickTempo(candidates: readonly TempoCandidate[]): {
  bpm: number;
  confidence: number;
} {
  // A stable sort: equal scores keep ascending tempo.
  const ranked = [...candidates].sort((a, b) => b.score - a.score);
  let best = ranked[0] ?? { bpm: 0, score: 0 };
  if (best.bpm < HALF_TEMPO_BELOW) {
    const near = (target: number) =>
      ranked.find((c) => Math.abs(c.bpm - target) <= HALF_TEMPO_REACH);
    const faster = [near(1.5 * best.bpm), near(2 * best.bpm)].filter((c) => c !== undefined);
    const strongest = faster.reduce<TempoCandidate | undefined>(
      (a, c) => (a === undefined || c.score > a.score ? c : a),
      undefined,
    );
    if (strongest && strongest.score > HALF_TEMPO_SHARE * best.score) best = strongest;
  }
  const tempo = best.bpm;
  const rival = ranked.find(
    (c) =>
      Math.abs(c.bpm - tempo) > RIVAL_DISTANCE &&
      Math.abs(c.bpm - 2 * tempo) > RIVAL_DISTANCE &&
      Math.abs(2 * c.bpm - tempo) > RIVAL_DISTANCE,
  );
  const margin = best.score - (rival?.score ?? 0);
  const confidence = Math.round(Math.min(99, Math.max(0, 45 + margin * 220)));
  return { bpm: Math.round(tempo * 10) / 10, confidence };
}
