// Messages between the keylock player (page) and its worklet processor. Types only: the
// worklet is built as its own file, and a value shared here would split it into chunks.

/** A loop in track seconds; it loops only when its end rounds to a later frame than its start. */
export interface LoopRegion {
  start: number;
  end: number;
}

/** Page → processor. Times (`when`) are audio-context seconds; offsets and loops track seconds. */
export type KeylockMessage =
  | { type: 'buffer'; channels: Float32Array[] }
  | { type: 'start'; id: number; when: number; offset: number; loop: LoopRegion | null }
  | { type: 'stop'; id: number; when: number }
  | { type: 'loop'; id: number; when: number; loop: LoopRegion | null };

/**
 * Processor → page. "sounding" gives the audio-context time of the first block in which a
 * started voice is not silent.
 */
export type KeylockReply =
  | { type: 'loaded' }
  /** The arrays of the track let go of, handed back (transferred) for the next decode to fill. */
  | { type: 'released'; channels: Float32Array[] }
  | { type: 'ended'; id: number }
  | { type: 'sounding'; id: number; time: number };
