// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { GRAIN } from './constants';
import {
  BLOCK,
  Harness,
  SAMPLE_RATE,
  crossingFrequency,
  expectBitExact,
  expectSignal,
  noise,
  sine,
  toneFrequency,
} from './testSignals';

/** Noise with the values that rounding would hurt first: zeros, signed zero, subnormals, ±1. */
function hostileNoise(frames: number, seed: number): Float32Array {
  const data = noise(frames, seed);
  const specials = [0, -0, 1e-45, -1.4e-45, 1.1754942e-38, 1, -1, 0.99999994, 3.0e38];
  for (let i = 0; i < frames; i += 997) data[i] = specials[(i / 997) % specials.length];
  return data;
}

const TRACK = 3 * SAMPLE_RATE;

describe('keylock at rate 1', () => {
  const left = hostileNoise(TRACK, 7);
  const right = hostileNoise(TRACK, 11);
  // [case, channels, start time (s), offset (s), first output frame, first source frame]
  const cases: [string, Float32Array[], number, number, number, number][] = [
    ['a stereo track from its start', [left, right], 0, 0, 0, 0],
    ['an offset of 1.5 s, from source frame 72,000', [left, right], 0, 1.5, 0, 72000],
    ['a start inside a render block', [left, right], 200 / SAMPLE_RATE, 0, 200, 0],
    ['a mono track on both outputs', [left], 0, 0.25, 0, 12000],
    [
      'an offset before the track, reading zeros there',
      [left, right],
      0,
      -375 / SAMPLE_RATE,
      375,
      0,
    ],
  ];

  it.each(cases)('plays %s sample for sample', (name, channels, when, offset, first, from) => {
    const harness = new Harness().send({
      type: 'buffer',
      channels: channels.map((c) => c.slice()),
    });
    harness.send({ type: 'start', id: 1, when, offset, loop: null });
    const frames = first + TRACK - from;
    harness.render(frames + 2 * BLOCK);
    const [outLeft, outRight] = harness.output();
    const expectTrack = (out: Float32Array, source: Float32Array, side: string) => {
      const expected = new Float32Array(out.length);
      expected.set(source.subarray(from), first);
      expectBitExact(`rate 1, ${name}, ${side}`, out, expected);
    };
    expectTrack(outLeft, channels[0], 'left');
    expectTrack(outRight, channels[1] ?? channels[0], 'right');
    // The last frame is followed by "ended", in the block that played it.
    const last = frames - 1;
    expect(harness.ended()).toEqual([{ id: 1, block: last - (last % BLOCK) }]);
  });
});

describe('keylock away from rate 1', () => {
  const TONE = 440;
  const LENGTH = 2 * SAMPLE_RATE;

  // Rates the float32 parameter holds exactly, and the ±3 % a deck's tempo fader reaches.
  it.each([0.75, 0.97, 1.03, 1.25, 2])(
    'keeps a 440 Hz tone within 1 Hz and consumes the track at rate %s',
    (rate) => {
      const playRate = Math.fround(rate);
      const harness = new Harness().send({ type: 'buffer', channels: [sine(TONE, LENGTH)] });
      harness.send({ type: 'start', id: 1, when: 0, offset: 0, loop: null });
      const heard = Math.ceil(LENGTH / playRate); // output frames until the playhead passes the end
      harness.render(heard + BLOCK, playRate);
      const [out] = harness.output();

      // Measured over a second away from the start, where the first grain meets silence.
      const middle = out.subarray(GRAIN, GRAIN + SAMPLE_RATE);
      const pitch = toneFrequency(middle, TONE - 20, TONE + 20);
      expectSignal(
        `rate ${rate} tone`,
        out,
        Math.abs(pitch - TONE) <= 1,
        `pitch ${pitch.toFixed(2)} Hz`,
      );
      const [ended] = harness.ended();
      expect(ended.block).toBe(heard - 1 - ((heard - 1) % BLOCK));
      expect(out.subarray(heard).every((sample) => sample === 0)).toBe(true);
    },
  );

  it('moves the playhead by the rate for every output frame', () => {
    const harness = new Harness().send({ type: 'buffer', channels: [noise(SAMPLE_RATE)] });
    harness.send({ type: 'start', id: 1, when: 0, offset: 0, loop: null });
    harness.render(100 * BLOCK, 1.25);
    expect(harness.processor.pos).toBe(1.25 * 100 * BLOCK);
  });
});

describe('keylock bass pitch', () => {
  /** Furthest a kept key may sit from the track's own pitch. */
  const PITCH_TOLERANCE_CENTS = 5;
  /** The pitch meter itself, checked on the input tone. */
  const METER_TOLERANCE_CENTS = 0.05;
  /** Measured from here on, well past the first grains that reach back before the track. */
  const SKIP = SAMPLE_RATE / 4;
  /** Four seconds: 160 cycles of 40 Hz. */
  const MEASURED = 4 * SAMPLE_RATE;
  const cents = (heard: number, expected: number) => 1200 * Math.log2(heard / expected);

  // A deck's tempo fader reaches ±3 %; the grain and search must span a whole bass cycle.
  it.each([
    [40, 0.97],
    [40, 1.03],
    [55, 0.97],
    [55, 1.03],
  ])('keeps a %s Hz tone in key at rate %s', (tone, rate) => {
    const playRate = Math.fround(rate);
    const track = sine(tone, Math.ceil((SKIP + MEASURED) * playRate) + 2 * GRAIN);
    const input = cents(crossingFrequency(track), tone);
    expect(Math.abs(input)).toBeLessThan(METER_TOLERANCE_CENTS);

    const harness = new Harness().send({ type: 'buffer', channels: [track] });
    harness.send({ type: 'start', id: 1, when: 0, offset: 0, loop: null });
    harness.render(SKIP + MEASURED, playRate);
    const [out] = harness.output();
    const heard = crossingFrequency(out.subarray(SKIP, SKIP + MEASURED));
    const offKey = cents(heard, tone);
    expectSignal(
      `${tone} Hz at rate ${rate}`,
      out,
      Math.abs(offKey) <= PITCH_TOLERANCE_CENTS,
      `pitch ${heard.toFixed(3)} Hz, ${offKey.toFixed(2)} cents from ${tone} Hz`,
    );
  });
});
