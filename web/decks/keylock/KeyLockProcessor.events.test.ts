// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { KeylockMessage } from './protocol';
import { BLOCK, Harness, SAMPLE_RATE, expectBitExact, noise } from './testSignals';

type StartMessage = Extract<KeylockMessage, { type: 'start' }>;

const TRACK = noise(SAMPLE_RATE, 3);
const at = (frame: number) => frame / SAMPLE_RATE;
const start = (id: number, frame: number, offsetFrame = 0): StartMessage => ({
  type: 'start',
  id,
  when: at(frame),
  offset: at(offsetFrame),
  loop: null,
});
const stop = (id: number, frame: number): KeylockMessage => ({ type: 'stop', id, when: at(frame) });

/** Renders `frames` of a fresh track after `messages`; returns the left output. */
function play(messages: KeylockMessage[], frames = 8 * BLOCK) {
  const harness = new Harness().send({ type: 'buffer', channels: [TRACK.slice()] });
  for (const message of messages) harness.send(message);
  harness.render(frames);
  return { harness, out: harness.output()[0] };
}

/** The track from `offset` placed at output frame `from`, zeros elsewhere. */
function expected(length: number, from: number, offset: number, until = length) {
  const out = new Float32Array(length);
  out.set(TRACK.subarray(offset, offset + until - from), from);
  return out;
}

const F = 300; // an event frame inside the third block

describe('keylock timed messages', () => {
  // [case, messages, first played frame, source offset, silent from]
  const cases: [string, KeylockMessage[], number, number, number?][] = [
    [
      'a stop, then a start on the same frame: the new voice plays',
      [start(1, 0), stop(1, F), start(2, F, 5000)],
      F,
      5000,
    ],
    [
      'a start, then a stop of it on the same frame: silence',
      [start(2, F, 5000), stop(2, F)],
      0,
      0,
      0,
    ],
    ['a stop, then a start of the same voice: it plays', [stop(2, F), start(2, F, 5000)], F, 5000],
    [
      'events arriving out of frame order, sorted by frame',
      [start(2, F, 5000), start(1, 0)],
      F,
      5000,
    ],
    ['a stop for a voice that is not playing: ignored', [start(1, 0), stop(9, F)], 0, 0],
    ['a stop of the playing voice', [start(1, 0), stop(1, F)], 0, 0, F],
    [
      'a missing time, acting at once',
      [{ type: 'start', id: 1, offset: 0, loop: null } as unknown as KeylockMessage],
      0,
      0,
    ],
    [
      'a time that is not a number, acting at once',
      [{ ...start(1, 0), when: NaN }, start(2, F, 5000)],
      F,
      5000,
    ],
  ];

  it.each(cases)('applies %s', (name, messages, from, offset, silentFrom) => {
    const { out } = play(messages);
    // Before `from`, voice 1 (if any) plays the track from 0.
    const want = expected(out.length, from, offset, silentFrom);
    if (from > 0 && messages.some((m) => m.type === 'start' && m.id === 1))
      want.set(TRACK.subarray(0, from));
    expectBitExact(`events: ${name}`, out, want);
  });

  it('applies a late event at the start of the block that sees it', () => {
    const harness = new Harness().send({ type: 'buffer', channels: [TRACK.slice()] });
    harness.render(2 * BLOCK).send(start(1, 10)); // frame 10 has passed
    harness.render(2 * BLOCK);
    expectBitExact('late start', harness.output()[0], expected(4 * BLOCK, 2 * BLOCK, 0));
  });

  it('drops a start sent before any track, and any event pending when a track arrives', () => {
    const first = TRACK.slice();
    const harness = new Harness().send(start(1, 0)).render(BLOCK);
    harness.send({ type: 'buffer', channels: [first] }).render(BLOCK);
    harness.send(start(1, 4 * BLOCK)).send({ type: 'buffer', channels: [TRACK.slice()] });
    harness.render(6 * BLOCK);
    expect(harness.output()[0].every((sample) => sample === 0)).toBe(true);
    // The first track's array goes back to the page, for its next decode to fill.
    const replies = harness.replies.map(({ reply }) => reply);
    expect(replies).toEqual([
      { type: 'loaded' },
      { type: 'loaded' },
      { type: 'released', channels: [first] },
    ]);
    expect((replies[2] as { channels: Float32Array[] }).channels[0]).toBe(first);
  });

  it('stops the playing voice at once when a new track arrives, without "ended"', () => {
    const harness = new Harness().send({ type: 'buffer', channels: [TRACK.slice()] });
    harness.send(start(1, 0)).render(2 * BLOCK);
    harness.send({ type: 'buffer', channels: [TRACK.slice()] }).render(2 * BLOCK);
    expectBitExact('new track', harness.output()[0], expected(4 * BLOCK, 0, 0, 2 * BLOCK));
    expect(harness.ended()).toEqual([]);
  });

  it.each([
    ['an empty channel list', []],
    ['no channel list at all', undefined],
  ])('treats %s as no track: silent, no error, starts dropped', (_, channels) => {
    const harness = new Harness().send({ type: 'buffer', channels: [TRACK.slice()] });
    harness.send(start(1, 0)).render(BLOCK);
    harness.send({ type: 'buffer', channels } as unknown as KeylockMessage);
    harness.send(start(2, 2 * BLOCK)).render(4 * BLOCK);
    const out = harness.output()[0];
    expect(out.subarray(BLOCK).every((sample) => sample === 0)).toBe(true);
    expect(harness.processor.playing).toBe(0);
    expect(harness.processor.track.length).toBe(0);
    expect(harness.replies.filter(({ reply }) => reply.type === 'loaded')).toHaveLength(2);
  });

  it.each([
    [10, 4],
    [4.5, 4],
    [0.1, 0.25],
    [-1, 0.25],
    [NaN, 1],
  ])('plays a rate of %s as %s', (rate, played) => {
    const harness = new Harness().send({ type: 'buffer', channels: [noise(8 * SAMPLE_RATE)] });
    harness.send(start(1, 0)).render(10 * BLOCK, rate);
    expect(harness.processor.pos).toBe(played * 10 * BLOCK);
  });

  it('keeps the left channel on an output of one channel', () => {
    const right = noise(SAMPLE_RATE, 9);
    const harness = new Harness(1).send({ type: 'buffer', channels: [TRACK.slice(), right] });
    harness.send(start(1, 0)).render(4 * BLOCK);
    expectBitExact('one output channel', harness.output()[0], expected(4 * BLOCK, 0, 0));
  });

  it('reports, once per start, the time of the first block in which the voice sounds', () => {
    const track = new Float32Array(SAMPLE_RATE);
    track.set(noise(SAMPLE_RATE / 2), 500); // 500 silent frames first
    const harness = new Harness().send({ type: 'buffer', channels: [track] });
    // Voice 1 starts at frame 300 and sounds from 800, in the block from 768.
    harness.send(start(1, F)).render(8 * BLOCK);
    // Voice 2 is stopped while still in the silence: nothing to report.
    harness
      .send(stop(1, 8 * BLOCK))
      .send(start(2, 9 * BLOCK))
      .send(stop(2, 9 * BLOCK + 100));
    harness.render(4 * BLOCK);
    // Voice 3 starts inside the sound, at frame 20 of its block.
    harness.send(start(3, 13 * BLOCK + 20, 1000)).render(2 * BLOCK);
    const sounding = harness.replies.filter(({ reply }) => reply.type === 'sounding');
    expect(sounding.map(({ reply }) => reply)).toEqual([
      { type: 'sounding', id: 1, time: at(6 * BLOCK) },
      { type: 'sounding', id: 3, time: at(13 * BLOCK) },
    ]);
  });
});

describe('keylock starts rung through the parameters', () => {
  /** Renders 8 blocks; `ring` is called before each block as the worklet does. */
  function rung(ring: (harness: Harness) => void, messages: KeylockMessage[] = []) {
    const harness = new Harness().send({ type: 'buffer', channels: [TRACK.slice()] });
    for (let block = 0; block < 8; block++) {
      ring(harness);
      if (block === 4) for (const message of messages) harness.send(message);
      harness.render(BLOCK);
    }
    return harness.output()[0];
  }

  it('start at their frame before any message; the late message only brings the loop', () => {
    const offset = 1000;
    const out = rung(
      (h) => h.processor.ring(7, offset, F, 1),
      // The same start arriving by message four blocks later must not start it again.
      [start(7, F, offset)],
    );
    expectBitExact('rung start', out, expected(8 * BLOCK, F, offset));
  });

  it.each([
    ['a ring for a track still on its way', 2],
    ['a ring for an earlier track', 0],
  ])('%s starts nothing; the messages still do', (_, track) => {
    const out = rung((h) => h.processor.ring(7, 1000, F, track), [start(7, 5 * BLOCK, 1000)]);
    expectBitExact('messages only', out, expected(8 * BLOCK, 5 * BLOCK, 1000));
  });
});
