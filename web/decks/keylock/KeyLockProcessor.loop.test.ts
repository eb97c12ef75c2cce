// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { LoopRegion } from './protocol';
import { BLOCK, Harness, SAMPLE_RATE, expectBitExact, expectSignal, noise } from './testSignals';

const LENGTH = SAMPLE_RATE; // one second of noise
const TRACK = noise(LENGTH, 5);
const seconds = (frame: number) => frame / SAMPLE_RATE;
const region = (start: number, end: number): LoopRegion => ({
  start: seconds(start),
  end: seconds(end),
});

function looping(loop: LoopRegion | null) {
  const harness = new Harness().send({ type: 'buffer', channels: [TRACK.slice()] });
  return harness.send({ type: 'start', id: 1, when: 0, offset: 0, loop });
}

/** The track as a loop over [start, end) plays it: straight up to the end, then round. */
function looped(frames: number, start: number, end: number): Float32Array {
  const out = new Float32Array(frames);
  for (let k = 0; k < frames; k++)
    out[k] = TRACK[k < end ? k : start + ((k - start) % (end - start))];
  return out;
}

describe('keylock loops', () => {
  it.each([
    ['of 12,000 frames', 24000, 36000],
    ['shorter than a grain', 24000, 25000],
    ['ending at the track end', LENGTH - 12000, LENGTH],
  ])('at rate 1 plays a loop %s sample for sample and never ends', (name, start, end) => {
    const harness = looping(region(start, end)).render(3 * LENGTH);
    const [out] = harness.output();
    expectBitExact(`loop ${name}`, out, looped(out.length, start, end));
    expect(harness.ended()).toEqual([]);
  });

  it.each([0.97, 1.25, 4])('keeps the playhead in a loop at the track end at rate %s', (rate) => {
    const start = LENGTH - 12000;
    const harness = looping(region(start, LENGTH));
    let entered = false;
    for (let block = 0; block < (3 * LENGTH) / BLOCK; block++) {
      const { pos } = harness.render(BLOCK, rate).processor;
      entered ||= pos >= start;
      if (pos >= LENGTH || (entered && pos < start)) {
        expect.fail(`playhead ${pos} left the loop in block ${block}`);
      }
    }
    expect(entered).toBe(true);
    const [out] = harness.output();
    expectSignal(`rate ${rate} loop`, out, out.every(Number.isFinite), 'samples not finite');
    expect(harness.ended()).toEqual([]);
  });

  // Folding by a loop length of 0 would make the playhead NaN and silence the deck.
  it.each([
    ['whose ends round to the same frame', { start: 0.5, end: 0.5 + 0.3 / SAMPLE_RATE }],
    ['whose end is before its start', region(36000, 24000)],
  ])('plays straight on through a loop %s', (name, loop) => {
    const atStart = looping(loop).render(LENGTH + BLOCK);
    const changed = looping(null).render(30000);
    changed.send({ type: 'loop', id: 1, when: 0, loop }).render(LENGTH - 30000 + BLOCK);
    for (const [road, harness] of [
      ['at the start', atStart],
      ['when changed while playing past it', changed],
    ] as const) {
      const [out] = harness.output();
      const want = new Float32Array(out.length);
      want.set(TRACK);
      expectBitExact(`no loop ${name}, ${road}`, out, want);
      expect(harness.ended()).toHaveLength(1);
    }
  });

  it('folds the playhead into a new loop that ends before it, at once', () => {
    const harness = looping(null).render(30000); // whole blocks: frame 30,080
    const pos = harness.processor.pos;
    harness.send({ type: 'loop', id: 1, when: 0, loop: region(4800, 9600) }).render(BLOCK);
    expect(harness.processor.pos).toBe(4800 + ((pos - 4800) % 4800) + BLOCK);
  });

  it('ignores a loop for a voice that is not playing', () => {
    const harness = looping(null).render(10 * BLOCK);
    harness.send({ type: 'loop', id: 2, when: 0, loop: region(0, 100) }).render(10 * BLOCK);
    const [out] = harness.output();
    expectBitExact('loop for another voice', out, TRACK.slice(0, out.length));
  });

  it('leaves the loop when it is cleared', () => {
    const harness = looping(region(0, 4800)).render(9600);
    harness.send({ type: 'loop', id: 1, when: 0, loop: null }).render(LENGTH);
    expect(harness.ended()).toHaveLength(1);
  });
});
