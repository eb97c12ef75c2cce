// Keylock playback: plays a track held in memory at any rate while keeping its pitch, by
// WSOLA. Each grain starts at the playhead, aligned to continue the previous grain, and
// is overlap-added at a fixed hop; at rate 1 the continuation is exact and the Hann
// halves add back to the track's own samples. Timed messages act on exact frames.
// Runs on the audio rendering thread: nothing here allocates per block.

import { BLOCK_BUDGET, GRAIN, HOP, MAX_RATE, MIN_RATE, WINDOW } from './constants';
import { GrainSearch } from './GrainSearch';
import { KeylockTrack } from './KeylockTrack';
import type { KeylockMessage, KeylockReply, LoopRegion } from './protocol';

type TimedMessage = Exclude<KeylockMessage, { type: 'buffer' }>;

/** A timed message waiting for its frame, with its arrival number. */
export type KeylockEvent = TimedMessage & { seq: number; frame: number };

/** Orders events by frame, then by arrival. */
export function byFrame(a: KeylockEvent, b: KeylockEvent): number {
  return a.frame - b.frame || a.seq - b.seq;
}

/** The parameter clamps in the browser; this also covers direct use and a NaN rate. */
function clampRate(rate: number): number {
  if (rate > MAX_RATE) return MAX_RATE;
  return rate >= MIN_RATE ? rate : rate < MIN_RATE ? MIN_RATE : 1;
}

/** A finite number, or `fallback` for a missing or non-finite one. */
const finite = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

export class KeyLockProcessor {
  readonly track = new KeylockTrack();
  readonly search = new GrainSearch(this.track);
  events: KeylockEvent[] = [];
  seq = 0;
  unsorted = false;
  /** Id of the playing voice, 0 when stopped. */
  playing = 0;
  /** Playhead in source frames, fractional. */
  pos = 0;
  rate = 1;
  /** Output being copied out (left, right) and the next sample to copy (HOP: used up). */
  readonly ready = [new Float64Array(HOP), new Float64Array(HOP)];
  readyIndex = HOP;
  /** Second halves of the last grain, windowed, waiting for the next grain. */
  readonly tail = [new Float64Array(HOP), new Float64Array(HOP)];
  /** Source frame where the last grain started. */
  prevStart = 0;
  /** The voice whose first sound is still to be reported (0: none), and from which frame. */
  awaiting = 0;
  private awaitFrom = 0;
  /** Stands in for a missing output so a block is still rendered (128 frames). */
  private readonly scratch = new Float32Array(128);
  /** The newest voice started, by either road: an older or equal start is not made again. */
  private newestStart = 0;
  /** Tracks received: a ring names the track it was meant for. */
  private tracksLoaded = 0;

  constructor(
    readonly sampleRate: number,
    private readonly post: (reply: KeylockReply, transfer?: Transferable[]) => void,
  ) {}

  receive(message: KeylockMessage): void {
    if (message.type === 'buffer') {
      const released = this.track.load(Array.isArray(message.channels) ? message.channels : []);
      this.tracksLoaded += 1;
      this.playing = 0;
      this.events.length = 0;
      this.search.drop();
      this.post({ type: 'loaded' });
      // Left to the collector, a few loads of long tracks would hold hundreds of megabytes.
      const buffers = [...new Set(released.map((data) => data.buffer))];
      if (buffers.length > 0) this.post({ type: 'released', channels: released }, buffers);
      return;
    }
    if (message.type !== 'start' && message.type !== 'stop' && message.type !== 'loop') return;
    // A non-finite time counts as missing (0): a NaN frame would never come due and
    // would hold back every later event.
    const frame = Math.round(finite(message.when, 0) * this.sampleRate);
    // A start already rung through the parameters keeps only its loop from the message.
    const timed: TimedMessage =
      message.type === 'start' && message.id <= this.newestStart
        ? { type: 'loop', id: message.id, when: message.when, loop: message.loop }
        : message;
    this.events.push({ ...timed, seq: this.seq++, frame });
    this.unsorted = true;
  }

  /**
   * A start rung through the node's parameters, which reach the audio thread at once,
   * where a message waits for the page's thread: voice `voice` from source frame `offset`
   * at context frame `at` (at once when past), for the `track`th track received. A ring
   * ahead of its track (the track's message still on its way) or for an earlier track is
   * left to the messages; a voice already started is left alone, its message still brings
   * the loop.
   */
  ring(voice: number, offset: number, at: number, track: number): void {
    if (track !== this.tracksLoaded || !(voice > this.newestStart) || this.track.length === 0)
      return;
    this.newestStart = voice;
    this.events.push({
      type: 'start',
      id: voice,
      when: at / this.sampleRate,
      offset: offset / this.sampleRate,
      loop: null,
      seq: this.seq++,
      frame: at,
    });
    this.unsorted = true;
  }

  /** Sets the loop from track seconds; none, or one shorter than a frame, is no loop. */
  private loopFrom(region: LoopRegion | null | undefined): void {
    if (!region) this.track.clearLoop();
    else
      this.track.setLoop(
        Math.round(region.start * this.sampleRate),
        Math.round(region.end * this.sampleRate),
      );
  }

  start(id: number, offset: number, loop: LoopRegion | null): void {
    this.playing = id;
    this.loopFrom(loop);
    this.pos = finite(offset, 0) * this.sampleRate;
    // A virtual previous grain ending here makes the output exact from the first sample.
    const target = Math.round(this.pos);
    for (let c = 0; c < 2; c++) {
      const tail = this.tail[c];
      for (let j = 0; j < HOP; j++) tail[j] = this.track.sample(c, target + j) * WINDOW[HOP + j];
    }
    this.prevStart = target - HOP;
    this.readyIndex = HOP;
    this.search.drop();
  }

  setLoop(loop: LoopRegion | null): void {
    this.loopFrom(loop);
    if (this.track.looping && this.pos >= this.track.loopEnd)
      this.pos = this.track.wrapped(this.pos);
    this.search.drop();
  }

  /** Plans the search for the grain after the one just laid down (continuing at `natural`). */
  plan(natural: number): void {
    this.search.begin(natural, Math.round(this.track.wrapped(this.pos + HOP * this.rate)));
  }

  /** Lays down the next grain: HOP ready samples, and a new tail. */
  frame(): void {
    const target = Math.round(this.pos);
    const natural = this.prevStart + HOP;
    // A planned search whose inputs changed (tempo, loop wrap, seek) is redone in one go,
    // with the same result as an uninterrupted one.
    if (!this.search.planned(natural, target)) this.search.begin(natural, target);
    this.search.advance(Infinity);
    const best = this.search.best;
    const track = this.track;
    const direct = track.direct(best, GRAIN);
    for (let c = 0; c < 2; c++) {
      const ready = this.ready[c];
      const tail = this.tail[c];
      if (direct) {
        const data = track.data(c);
        for (let j = 0; j < HOP; j++) {
          ready[j] = tail[j] + data[best + j] * WINDOW[j];
          tail[j] = data[best + HOP + j] * WINDOW[HOP + j];
        }
      } else {
        for (let j = 0; j < HOP; j++) {
          ready[j] = tail[j] + track.sample(c, best + j) * WINDOW[j];
          tail[j] = track.sample(c, best + HOP + j) * WINDOW[HOP + j];
        }
      }
    }
    this.prevStart = best;
    this.readyIndex = 0;
    this.plan(best + HOP);
  }

  /** Renders output frames [from, to) of the block, then zeros once nothing plays. */
  render(left: Float32Array, right: Float32Array, from: number, to: number, rate: number): void {
    const track = this.track;
    let i = from;
    while (i < to && this.playing !== 0) {
      if (this.readyIndex >= HOP) this.frame();
      const readyLeft = this.ready[0];
      const readyRight = this.ready[1];
      while (i < to && this.readyIndex < HOP) {
        // Right first: an output of one channel passes `left` twice and keeps the left.
        right[i] = readyRight[this.readyIndex];
        left[i] = readyLeft[this.readyIndex];
        this.readyIndex++;
        i++;
        this.pos += rate;
        if (track.looping) {
          if (this.pos >= track.loopEnd) this.pos = track.wrapped(this.pos);
        } else if (this.pos >= track.length) {
          this.post({ type: 'ended', id: this.playing });
          this.playing = 0;
          break;
        }
      }
    }
    for (; i < to; i++) {
      left[i] = 0;
      right[i] = 0;
    }
  }

  /** One render block from frame `blockStart`; channel 1 is right, or left again if absent. */
  process(output: readonly Float32Array[], playbackRate: number, blockStart: number): boolean {
    const left = output[0] ?? this.scratch;
    const right = output[1] ?? left;
    const rate = clampRate(playbackRate);
    this.rate = rate;
    const size = left.length;
    if (this.unsorted) {
      this.events.sort(byFrame);
      this.unsorted = false;
    }
    let done = 0;
    while (this.events.length > 0 && this.events[0].frame < blockStart + size) {
      const event = this.events.shift()!;
      if (this.track.length === 0) continue; // nothing to play yet
      const at = Math.max(done, event.frame - blockStart); // late events act at once
      this.render(left, right, done, at, rate);
      done = at;
      this.apply(event, at);
    }
    this.render(left, right, done, size, rate);
    if (this.awaiting !== 0) this.reportSound(left, right, blockStart);
    if (this.playing !== 0) this.search.advance(BLOCK_BUDGET);
    return true;
  }

  /**
   * Tells the page the time of the first block in which a started voice sounds, so the
   * time from a key press to sound can be measured. Once per start; a voice stopped
   * before it sounded is forgotten.
   */
  private reportSound(left: Float32Array, right: Float32Array, blockStart: number): void {
    for (let i = this.awaitFrom; i < left.length; i++) {
      if (left[i] !== 0 || right[i] !== 0) {
        this.post({ type: 'sounding', id: this.awaiting, time: blockStart / this.sampleRate });
        this.awaiting = 0;
        return;
      }
    }
    if (this.playing !== this.awaiting) this.awaiting = 0;
    this.awaitFrom = 0;
  }

  private apply(event: KeylockEvent, at: number): void {
    if (event.type === 'start') {
      if (event.id > this.newestStart) this.newestStart = event.id;
      this.start(event.id, event.offset, event.loop);
      this.awaiting = event.id;
      this.awaitFrom = at;
      return;
    }
    if (this.playing === 0 || event.id !== this.playing) return; // another voice's message
    if (event.type === 'stop') this.playing = 0;
    else this.setLoop(event.loop);
  }
}
