// One run of the keylock node, used by a deck like a plain buffer source: loop points,
// rate, start at a time and offset, stop at a time, and an "ended" handler.

import type { KeylockPlayer } from './KeylockPlayer';
import type { LoopRegion } from './protocol';

export class KeylockVoice {
  /** Called when the voice runs past the track's end without a loop (not on stop). */
  onended: (() => void) | null = null;
  private looping = false;
  private start_ = 0;
  private end_ = 0;
  private started = false;

  constructor(
    readonly player: KeylockPlayer,
    readonly id: number,
  ) {}

  get loop(): boolean {
    return this.looping;
  }
  set loop(value: boolean) {
    this.looping = value;
    this.sendLoop();
  }
  get loopStart(): number {
    return this.start_;
  }
  set loopStart(seconds: number) {
    this.start_ = seconds;
    this.sendLoop();
  }
  get loopEnd(): number {
    return this.end_;
  }
  set loopEnd(seconds: number) {
    this.end_ = seconds;
    this.sendLoop();
  }

  /** The node's rate, shared by every voice of the player. */
  get playbackRate(): AudioParam {
    return this.player.playbackRate;
  }

  /** Nothing to do: the player's node is already connected. */
  connect(): void {}

  start(when = 0, offset = 0): void {
    this.started = true;
    this.player.voices.set(this.id, this);
    this.player.ring(this.id, when, offset);
    this.player.post({ type: 'start', id: this.id, when, offset, loop: this.loopRegion() });
  }

  /** Stops at `when` without calling onended. */
  stop(when = 0): void {
    this.player.voices.delete(this.id);
    this.player.post({ type: 'stop', id: this.id, when });
  }

  /** The loop in seconds, or null unless looping with an end after the start. */
  loopRegion(): LoopRegion | null {
    return this.looping && this.end_ > this.start_ ? { start: this.start_, end: this.end_ } : null;
  }

  /** Before the start, loop settings travel in the start message instead. */
  sendLoop(): void {
    if (this.started)
      this.player.post({ type: 'loop', id: this.id, when: 0, loop: this.loopRegion() });
  }
}
