// Test helpers for the keylock processor: signals, a block-by-block renderer, a pitch
// meter and a dump of failing buffers (as float WAV files, to listen to or plot).

import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect } from 'vitest';
import { KeyLockProcessor } from './KeyLockProcessor';
import type { KeylockMessage, KeylockReply } from './protocol';

export const SAMPLE_RATE = 48000;
/** Frames per render block of the Web Audio API. */
export const BLOCK = 128;

/** Deterministic white noise in [−1, 1) (xorshift32), exactly representable in float32. */
export function noise(frames: number, seed = 1): Float32Array {
  const out = new Float32Array(frames);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < frames; i++) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    out[i] = (state >>> 0) / 2 ** 31 - 1;
  }
  return out;
}

export function sine(frequency: number, frames: number, amplitude = 0.5): Float32Array {
  const out = new Float32Array(frames);
  for (let i = 0; i < frames; i++) {
    out[i] = amplitude * Math.sin((2 * Math.PI * frequency * i) / SAMPLE_RATE);
  }
  return out;
}

/** A processor driven block by block, as the audio thread does, keeping all output. */
export class Harness {
  readonly processor: KeyLockProcessor;
  /** Replies with the first frame of the block in which they were posted. */
  readonly replies: { reply: KeylockReply; block: number }[] = [];
  /** Frames rendered so far: the next block's start. */
  frame = 0;
  private readonly blocks: [Float32Array, Float32Array][] = [];

  constructor(readonly outputChannels = 2) {
    this.processor = new KeyLockProcessor(SAMPLE_RATE, (reply) =>
      this.replies.push({ reply, block: this.frame }),
    );
  }

  send(message: KeylockMessage): this {
    this.processor.receive(message);
    return this;
  }

  /** Renders whole blocks covering at least `frames` frames at `rate`. */
  render(frames: number, rate = 1): this {
    for (let done = 0; done < frames; done += BLOCK) {
      const output = Array.from({ length: this.outputChannels }, () => new Float32Array(BLOCK));
      this.processor.process(output, rate, this.frame);
      this.blocks.push([output[0], output[1] ?? output[0]]);
      this.frame += BLOCK;
    }
    return this;
  }

  /** Everything rendered so far, left and right. */
  output(): [Float32Array, Float32Array] {
    const joined = (side: 0 | 1) => {
      const out = new Float32Array(this.frame);
      this.blocks.forEach((block, b) => out.set(block[side], b * BLOCK));
      return out;
    };
    return [joined(0), joined(1)];
  }

  ended(): { id: number; block: number }[] {
    return this.replies.flatMap(({ reply, block }) =>
      reply.type === 'ended' ? [{ id: reply.id, block }] : [],
    );
  }
}

/** Writes channels as a 32-bit float WAV file under the system's temporary folder. */
export function dumpWav(name: string, channels: Float32Array[]): string {
  const folder = join(tmpdir(), 'corvalane-keylock-failures');
  mkdirSync(folder, { recursive: true });
  const frames = Math.max(...channels.map((data) => data.length));
  const bytes = new DataView(new ArrayBuffer(44 + 4 * frames * channels.length));
  const text = (at: number, value: string) =>
    [...value].forEach((char, i) => bytes.setUint8(at + i, char.charCodeAt(0)));
  text(0, 'RIFF');
  bytes.setUint32(4, bytes.byteLength - 8, true);
  text(8, 'WAVEfmt ');
  bytes.setUint32(16, 16, true);
  bytes.setUint16(20, 3, true); // IEEE float
  bytes.setUint16(22, channels.length, true);
  bytes.setUint32(24, SAMPLE_RATE, true);
  bytes.setUint32(28, SAMPLE_RATE * 4 * channels.length, true);
  bytes.setUint16(32, 4 * channels.length, true);
  bytes.setUint16(34, 32, true);
  text(36, 'data');
  bytes.setUint32(40, 4 * frames * channels.length, true);
  for (let i = 0; i < frames; i++) {
    channels.forEach((data, c) =>
      bytes.setFloat32(44 + 4 * (i * channels.length + c), data[i] ?? 0, true),
    );
  }
  const path = join(folder, `${name.replace(/[^\w.-]+/g, '_')}.wav`);
  writeFileSync(path, new Uint8Array(bytes.buffer));
  return path;
}

/** Fails (after dumping both) unless `actual` has exactly the bits of `expected`. */
export function expectBitExact(name: string, actual: Float32Array, expected: Float32Array) {
  const a = new Uint32Array(actual.buffer, actual.byteOffset, actual.length);
  const e = new Uint32Array(expected.buffer, expected.byteOffset, expected.length);
  let first = a.length === e.length ? -1 : Math.min(a.length, e.length);
  for (let i = 0; i < Math.min(a.length, e.length) && first < 0; i++) if (a[i] !== e[i]) first = i;
  if (first >= 0) {
    const path = dumpWav(name, [actual, expected]);
    expect.fail(
      `${name}: first difference at frame ${first} (${actual[first]} ≠ ${expected[first]}); ` +
        `actual and expected written to ${path}`,
    );
  }
}

/** Fails (after dumping the signal) unless `check` holds. */
export function expectSignal(name: string, signal: Float32Array, check: boolean, why: string) {
  if (!check) expect.fail(`${name}: ${why}; signal written to ${dumpWav(name, [signal])}`);
}

/** Magnitude of the DFT of the (already windowed) `signal` at `frequency` (Hz). */
function magnitude(signal: Float64Array, frequency: number): number {
  const step = (2 * Math.PI * frequency) / SAMPLE_RATE;
  let re = 0;
  let im = 0;
  for (let i = 0; i < signal.length; i++) {
    re += signal[i] * Math.cos(step * i);
    im -= signal[i] * Math.sin(step * i);
  }
  return Math.hypot(re, im);
}

/** The frequency (Hz) of the strongest partial between `low` and `high`, to about 0.01 Hz. */
export function toneFrequency(signal: Float32Array, low: number, high: number): number {
  const n = signal.length;
  const windowed = Float64Array.from(
    signal,
    (x, i) => x * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n)),
  );
  let best = low;
  for (let spacing = 0.5; spacing >= 0.01; spacing /= 5) {
    const from = Math.max(low, best - 5 * spacing);
    const to = Math.min(high, best + 5 * spacing);
    let bestLevel = -1;
    for (let f = spacing === 0.5 ? low : from; f <= (spacing === 0.5 ? high : to); f += spacing) {
      const level = magnitude(windowed, f);
      if (level > bestLevel) {
        bestLevel = level;
        best = f;
      }
    }
  }
  return best;
}

/**
 * Mean frequency (Hz) of a tone from its rising zero crossings: whole cycles between the
 * first and the last crossing over the time between them, each crossing placed by linear
 * interpolation. Over a hundred cycles this resolves a 40 Hz tone to far under a cent. A
 * crossing counts only once the signal has fallen below −`hysteresis` since the last one,
 * so ripple at a grain join cannot add a cycle.
 */
export function crossingFrequency(signal: Float32Array, hysteresis = 0.1): number {
  let first = -1;
  let last = -1;
  let cycles = -1;
  let armed = false;
  for (let i = 1; i < signal.length; i++) {
    if (signal[i] < -hysteresis) armed = true;
    if (!armed || signal[i - 1] >= 0 || signal[i] < 0) continue;
    const at = i - 1 + signal[i - 1] / (signal[i - 1] - signal[i]);
    if (first < 0) first = at;
    last = at;
    cycles++;
    armed = false;
  }
  return cycles > 0 ? (cycles * SAMPLE_RATE) / (last - first) : NaN;
}
