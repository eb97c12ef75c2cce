// The alignment search of the time stretcher: where should the next grain start so that
// it continues the previous one? It compares candidates around the playhead with the
// natural continuation of the last grain (unnormalised cross-correlation of the mono sum),
// coarsely over ±SEARCH and then sample by sample around the coarse best. It can run in
// slices (`advance` with a budget) spread over render blocks, or in one go.

import { COARSE, COARSE_COST, HOP, SEARCH } from './constants';
import type { KeylockTrack } from './KeylockTrack';

/** Search stages. */
export const IDLE = -1;
export const COARSE_STAGE = 0;
export const FINE_STAGE = 1;
export const DONE = 2;

export class GrainSearch {
  /** Mono reference of the natural continuation, read once per search. */
  readonly ref = new Float64Array(HOP);
  stage = IDLE;
  /** Where a seamless continuation of the last grain starts. */
  natural = 0;
  /** Where the grain should start: the playhead, rounded. */
  target = 0;
  /** Offset being tried. */
  d = 0;
  /** Best coarse position, the centre of the fine stage. */
  coarse = 0;
  best = 0;
  bestScore = -Infinity;

  constructor(private readonly track: KeylockTrack) {}

  /** Plans a search for a grain continuing at `natural` and meant to start at `target`. */
  begin(natural: number, target: number): void {
    this.natural = natural;
    this.target = target;
    this.best = target;
    if (natural === target) {
      this.stage = DONE; // playing at the track's own tempo: the continuation is exact
      return;
    }
    this.reference(natural);
    this.stage = COARSE_STAGE;
    this.d = -SEARCH;
    this.bestScore = -Infinity;
  }

  /** Forgets the planned search (its inputs changed). */
  drop(): void {
    this.stage = IDLE;
  }

  /** Whether the planned search is the one for these inputs. */
  planned(natural: number, target: number): boolean {
    return this.stage !== IDLE && this.natural === natural && this.target === target;
  }

  reference(natural: number): void {
    for (let i = 0; i < HOP; i++) this.ref[i] = this.track.mono(natural + i);
  }

  /**
   * Score of a grain at `a`: every `step`-th product of the mono sum with the reference.
   * Both paths do the same arithmetic in the same order, so the score never depends on
   * which one ran.
   */
  correlate(a: number, step: number): number {
    const ref = this.ref;
    const track = this.track;
    let score = 0;
    if (track.direct(a, HOP)) {
      const left = track.channels[0];
      if (track.channels.length > 1) {
        const right = track.channels[1];
        for (let i = 0; i < HOP; i += step) score += (left[a + i] + right[a + i]) * ref[i];
      } else {
        for (let i = 0; i < HOP; i += step) score += left[a + i] * ref[i];
      }
    } else {
      for (let i = 0; i < HOP; i += step) score += track.mono(a + i) * ref[i];
    }
    return score;
  }

  /**
   * Spends up to `budget` sample pairs on the search. A greater score wins; among equal
   * scores the candidate nearest the playhead does, so a stretch of silence (where every
   * candidate scores 0) keeps the grains on the playhead instead of a search radius behind.
   */
  advance(budget: number): void {
    while (this.stage === COARSE_STAGE && budget > 0) {
      if (this.d > SEARCH) {
        this.stage = FINE_STAGE;
        this.coarse = this.best;
        this.d = -COARSE;
        this.bestScore = -Infinity;
        break;
      }
      this.consider(this.target + this.d, COARSE);
      this.d += COARSE;
      budget -= COARSE_COST;
    }
    while (this.stage === FINE_STAGE && budget > 0) {
      if (this.d > COARSE) {
        this.stage = DONE;
        break;
      }
      this.consider(this.coarse + this.d, 1);
      this.d += 1;
      budget -= HOP;
    }
  }

  private consider(position: number, step: number): void {
    const score = this.correlate(position, step);
    const nearer = Math.abs(position - this.target) < Math.abs(this.best - this.target);
    if (score > this.bestScore || (score === this.bestScore && nearer)) {
      this.bestScore = score;
      this.best = position;
    }
  }
}
