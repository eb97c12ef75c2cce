// Records the console root and the decks exchange.
import type { WaveformBands } from '../analysis/trackAnalysis';
import type { DeckId } from '../shell/deckKeys';

export type { DeckId };

/** The part of a deck's analysis that the console reads. */
export interface TrackAnalysis {
  /** Tempo at rate 1. */
  bpm: number;
  /** Seconds of the first downbeat. */
  downbeat: number;
  /** Seconds of the decoded track. */
  duration?: number;
  /** "FAST", "METER LINE" or "ESSENTIA". */
  engine?: string;
  /** 0..99; 100 for a grid set by hand. */
  confidence?: number;
  /** Ascending beat times; only with a full grid. */
  beats?: number[];
  /** Ascending downbeat times, every fourth beat; only with a full grid. */
  downbeats?: number[];
  /** The three-band overview the scope draws. */
  bands?: WaveformBands;
}

export interface DeckLoop {
  start: number;
  end: number;
}

/** An engaged loop in track seconds. */
export type LoopRegion = DeckLoop;

/** Equaliser gains in dB, each −12..+12. */
export interface DeckEq {
  low: number;
  mid: number;
  high: number;
}

/** What each deck publishes to the rest of the page. */
export interface DeckSnapshot {
  track: string;
  time: number;
  analysis: TrackAnalysis | null;
  playing: boolean;
  loop: DeckLoop | null;
  rate: number;
  clock: number;
  synced: boolean;
  eq: DeckEq;
  cue: number;
  gridReady: boolean;
}

export const EMPTY_TRACK = 'NO SIGNAL';

export const EMPTY_SNAPSHOT: DeckSnapshot = Object.freeze({
  track: EMPTY_TRACK,
  time: 0,
  analysis: null,
  playing: false,
  loop: null,
  rate: 1,
  clock: 0,
  synced: false,
  eq: Object.freeze({ low: 0, mid: 0, high: 0 }),
  cue: 0,
  gridReady: false,
}) as DeckSnapshot;

/** A library track: its crate and file name. */
export interface TrackSource {
  crateName: string;
  track: string;
}

export interface LoadRequest {
  file: File;
  nonce: number;
  source?: TrackSource;
}

export interface JogRequest {
  deck: DeckId;
  direction: 1 | -1;
  nonce: number;
}

export interface UnlinkRequest {
  nonce: number;
}

export interface DeckFxTag {
  armed: boolean;
  names: string[];
}
