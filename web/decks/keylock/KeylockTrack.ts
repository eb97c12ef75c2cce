// The track held by the keylock processor and the loop folded into it: every read of
// source samples goes through here, so edges and loops are handled in one place.

const NO_CHANNELS: Float32Array[] = [];

export class KeylockTrack {
  /** One or two sample arrays (none without a track). */
  channels: Float32Array[] = NO_CHANNELS;
  /** Frames in the track: 0 without one. */
  length = 0;
  /** Loop in whole source frames; `looping` is false when there is none. */
  looping = false;
  loopStart = 0;
  loopEnd = 0;

  /**
   * Takes the first one or two arrays; an empty list leaves no track. Returns the arrays it
   * let go of: the page fills them with its next track, or frees them.
   */
  load(channels: readonly Float32Array[]): Float32Array[] {
    const released = this.channels.filter((old) => !channels.includes(old));
    this.channels = channels.length === 0 ? NO_CHANNELS : channels.slice(0, 2);
    // The shorter array bounds both, so a malformed pair never reads past its end.
    this.length = this.channels.length === 0 ? 0 : Math.min(...this.channels.map((d) => d.length));
    this.looping = false;
    return released;
  }

  /** The array feeding output channel `channel` (a one-channel track feeds both). */
  data(channel: number): Float32Array {
    return this.channels[channel < this.channels.length ? channel : 0];
  }

  /**
   * Sets the loop in frames. A loop whose end does not come after its start, including one
   * whose ends round to the same frame, is no loop: folding by a length of 0 gives NaN.
   */
  setLoop(start: number, end: number): void {
    this.looping = end > start;
    this.loopStart = this.looping ? start : 0;
    this.loopEnd = this.looping ? end : 0;
  }

  clearLoop(): void {
    this.setLoop(0, 0);
  }

  /** `p` folded into the loop when it lies at or past the loop's end; earlier `p` stay. */
  wrapped(p: number): number {
    if (!this.looping || p < this.loopEnd) return p;
    return this.loopStart + ((p - this.loopStart) % (this.loopEnd - this.loopStart));
  }

  /** One source sample (integer `index`), folded into the loop; zero outside the track. */
  sample(channel: number, index: number): number {
    const at = this.wrapped(index);
    return at >= 0 && at < this.length ? this.data(channel)[at] : 0;
  }

  /** Left + right (a sum, not a mean) or the single channel: what the search compares. */
  mono(index: number): number {
    return this.channels.length > 1
      ? this.sample(0, index) + this.sample(1, index)
      : this.sample(0, index);
  }

  /** Whether `count` frames from `index` can be read straight from the arrays. */
  direct(index: number, count: number): boolean {
    const end = index + count;
    return index >= 0 && end <= this.length && (!this.looping || end <= this.loopEnd);
  }
}
