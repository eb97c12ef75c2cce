// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { BLOCK_BUDGET, COARSE, HOP, SEARCH } from './constants';
import { DONE, GrainSearch } from './GrainSearch';
import { KeylockTrack } from './KeylockTrack';
import { noise } from './testSignals';

const LENGTH = 20000;

function trackOf(channels: Float32Array[], loop?: [number, number]) {
  const track = new KeylockTrack();
  track.load(channels);
  if (loop) track.setLoop(...loop);
  return track;
}

describe('grain alignment search', () => {
  const stereo = [noise(LENGTH, 1), noise(LENGTH, 2)];
  const mono = [noise(LENGTH, 3)];
  const LOOP_END = 15000;

  // Positions where the straight read is allowed and where it must give way to folding
  // or to zeros outside the track; both must score alike.
  const positions = [-HOP - 5, -100, 0, 5000, LENGTH - HOP, LENGTH - HOP + 1, LENGTH - 10];
  const loopPositions = [LOOP_END - HOP, LOOP_END - HOP + 1, LOOP_END - 3, LOOP_END + 200];

  it.each([
    ['a stereo track', stereo, undefined, positions],
    ['a mono track', mono, undefined, positions],
    ['a stereo track in a loop', stereo, [8000, LOOP_END] as [number, number], loopPositions],
    ['a mono track in a loop', mono, [8000, LOOP_END] as [number, number], loopPositions],
  ])('scores %s with the same arithmetic on every path', (_, channels, loop, at) => {
    const track = trackOf(channels, loop);
    const search = new GrainSearch(track);
    search.reference(7000);
    for (const a of at) {
      for (const step of [1, COARSE]) {
        let naive = 0;
        for (let i = 0; i < HOP; i += step) naive += track.mono(a + i) * search.ref[i];
        expect(search.correlate(a, step), `position ${a}, step ${step}`).toBe(naive);
      }
    }
  });

  // The coarse pass sees every 8th frame, so it needs a signal that stays alike over a
  // few frames, as music does: noise through a 32-frame moving average.
  const smooth = (data: Float32Array) =>
    data.map(
      (_, i) => data.subarray(Math.max(0, i - 31), i + 1).reduce((sum, x) => sum + x, 0) / 32,
    );
  const band = [smooth(stereo[0]), smooth(stereo[1])];

  it.each([
    ['a little ahead', 37],
    ['a little behind', -500],
    ['at the edge of the search', SEARCH - 1],
  ])('finds the natural continuation when the target is %s of it', (_, shift) => {
    const search = new GrainSearch(trackOf(band));
    search.begin(6000, 6000 + shift);
    search.advance(Infinity);
    expect(search.best).toBe(6000);
  });

  it('spreads a search over six render blocks with the same result as one go', () => {
    const track = trackOf(stereo);
    const sliced = new GrainSearch(track);
    const whole = new GrainSearch(track);
    for (const [natural, target] of [
      [6000, 7300],
      [9000, 8000],
      [12000, 12001],
    ]) {
      sliced.begin(natural, target);
      whole.begin(natural, target);
      whole.advance(Infinity);
      let blocks = 0;
      while (sliced.stage !== DONE) {
        sliced.advance(BLOCK_BUDGET);
        blocks++;
      }
      expect(blocks).toBe(6);
      expect(sliced.best).toBe(whole.best);
    }
  });

  it('breaks ties towards the playhead, so silence keeps the grains on it', () => {
    const silence = new Float32Array(LENGTH);
    // A kick after a silent stretch: the reference (at 6000) is silent, so every candidate
    // scores 0, also those that reach the kick.
    silence.fill(0.5, 8000, 8100);
    const search = new GrainSearch(trackOf([silence]));
    search.begin(6000, 7000);
    search.advance(Infinity);
    expect(search.best).toBe(7000);
  });
});
