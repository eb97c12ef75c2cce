// Test doubles for a deck's audio: a context whose clock the test moves, buffer sources
// that record their starts and stops and can be made to end, and nodes and parameters
// that record what they were set to.
import { vi } from 'vitest';
import type { DeckContext } from './DeckEngine';

export class FakeParam {
  value: number;
  /** The last glide's target, time and time constant. */
  glide: { target: number; at: number; constant: number } | null = null;
  constructor(value = 0) {
    this.value = value;
  }
  setTargetAtTime(target: number, at: number, constant: number) {
    this.glide = { target, at, constant };
    return this;
  }
}

export class FakeNode {
  readonly connect = vi.fn();
  readonly disconnect = vi.fn();
  type = '';
  readonly gain = new FakeParam(1);
  readonly frequency = new FakeParam(350);
  readonly Q = new FakeParam(1);
}

export class FakeBufferSource extends FakeNode {
  buffer: AudioBuffer | null = null;
  readonly playbackRate = new FakeParam(1);
  loop = false;
  loopStart = 0;
  loopEnd = 0;
  onended: (() => void) | null = null;
  started: { when: number; offset: number } | null = null;
  stopped: number | null = null;
  start(when = 0, offset = 0) {
    this.started = { when, offset };
  }
  stop(when = 0) {
    this.stopped = when;
  }
  /** Plays out to the end of the buffer, as the platform reports it. */
  end() {
    this.onended?.();
  }
}

export class FakeDeckContext {
  private time = 0;
  /** Seconds the clock moves on at every reading, as a real one may within a task. */
  drift = 0;
  get currentTime(): number {
    const time = this.time;
    this.time += this.drift;
    return time;
  }
  set currentTime(seconds: number) {
    this.time = seconds;
  }
  readonly sampleRate = 48000;
  readonly destination = new FakeNode();
  readonly sources: FakeBufferSource[] = [];
  readonly resume = vi.fn(async () => undefined);
  createBiquadFilter() {
    return new FakeNode();
  }
  createGain() {
    return new FakeNode();
  }
  createBufferSource() {
    const source = new FakeBufferSource();
    this.sources.push(source);
    return source;
  }
  /** Decodes any bytes to a track of a second per byte. */
  readonly decodeAudioData = vi.fn(async (bytes: ArrayBuffer) => fakeTrack(bytes.byteLength));
  /** The latest source, the one a deck plays. */
  get source(): FakeBufferSource {
    return this.sources[this.sources.length - 1];
  }
  asDeckContext(): DeckContext {
    return this as unknown as DeckContext;
  }
}

/** A stand-in for a decoded buffer of `seconds` at 48 kHz (its samples are a token few). */
export function fakeTrack(seconds: number): AudioBuffer {
  const samples = new Float32Array(16);
  return {
    duration: seconds,
    length: Math.round(seconds * 48000),
    sampleRate: 48000,
    numberOfChannels: 2,
    getChannelData: () => samples,
  } as unknown as AudioBuffer;
}
