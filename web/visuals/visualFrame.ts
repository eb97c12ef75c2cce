// What the console tells the projector sixty times a second: the mix as heard (byte
// spectrum and waveform) and a few facts about the dominant deck.
import { blendKeyHue, visualHueShift } from '../analysis/camelot';
import { storedKey } from '../analysis/trackKey';
import type { DeckSnapshot } from '../decks/deckTypes';
import { cleanTrackName } from '../library/trackName';
import type { SceneKind } from './visualScenes';

export interface VisualState {
  kind: SceneKind;
  /** Crossfader position: 0 is all deck A, 100 all deck B. */
  mix: number;
  /** Tempo of the dominant deck, 0 when unknown. */
  bpm: number;
  /** Degrees 0..359 the whole stage is turned by. */
  hueShift: number;
  /** Degrees 0..359 from the decks' keys, or null without keys. */
  accentHue: number | null;
  title: string;
  keyLabel: string;
}

export interface VisualFrame extends VisualState {
  /** Base64 of fftSize ÷ 2 frequency bytes. */
  spectrum: string;
  /** Base64 of fftSize time-domain bytes. */
  waveform: string;
  fftSize: number;
  /** Wall-clock ms when sent. */
  sentAt: number;
  outputLatencyMs: number;
}

export const INITIAL_VISUAL_STATE: VisualState = Object.freeze({
  kind: 'ridgeline',
  mix: 50,
  bpm: 0,
  hueShift: 0,
  accentHue: null,
  title: '',
  keyLabel: '',
}) as VisualState;

/** What the console knows of each deck: the file last sent to it and its snapshot. */
export interface FeedDeck {
  file: string;
  snapshot: DeckSnapshot;
}

const tempoOf = (deck: FeedDeck) => {
  const bpm = deck.snapshot.analysis?.bpm;
  return bpm && Number.isFinite(bpm) ? bpm : 0;
};

/** The short title the projector shows: no artist, no "(…)" or "[…]" tail. */
export function frameTitle(fileName: string): string {
  if (!fileName) return '';
  const name = cleanTrackName(fileName);
  const dash = name.indexOf(' - ');
  const title = dash >= 0 ? name.slice(dash + 3) : name;
  return title.replace(/\s*[([].*$/, '');
}

/** The state of a frame from both decks, the crossfader and the scene. */
export function visualState(a: FeedDeck, b: FeedDeck, mix: number, kind: SceneKind): VisualState {
  const dominant = mix < 50 ? a : b;
  const file = dominant.file || a.file || b.file;
  const keyA = storedKey(a.file);
  const keyB = storedKey(b.file);
  return {
    kind,
    mix,
    bpm: tempoOf(dominant) || tempoOf(a) || tempoOf(b),
    hueShift: visualHueShift(keyA, keyB, mix),
    accentHue: blendKeyHue(keyA, keyB, mix),
    title: frameTitle(file),
    keyLabel: storedKey(file),
  };
}

/** Standard base64 with padding, each byte one character. */
export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  // Chunks keep the argument list of fromCharCode short.
  for (let i = 0; i < bytes.length; i += 4096) {
    text += String.fromCharCode(...bytes.subarray(i, i + 4096));
  }
  return btoa(text);
}

/** The decoded text, or null when it is not valid base64. */
export function decodeBase64(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  try {
    return atob(text);
  } catch {
    return null;
  }
}

/**
 * Copies the decoded bytes into the start of `target`: a short text fills only the start,
 * a long one is cut. Returns false, leaving `target` as it was, when the text is not base64.
 */
export function base64Into(text: string, target: Uint8Array): boolean {
  const decoded = decodeBase64(text);
  if (decoded === null) return false;
  copyDecoded(decoded, target);
  return true;
}

/** Copies a decoded byte string into the start of `target`. */
export function copyDecoded(decoded: string, target: Uint8Array): void {
  const count = Math.min(decoded.length, target.length);
  for (let i = 0; i < count; i++) target[i] = decoded.charCodeAt(i);
}

/** Writes `source` into `doubled` with every value twice in a row. */
export function doubleInto(source: Uint8Array, doubled: Uint8Array): void {
  for (let k = 0; k < doubled.length; k++) doubled[k] = source[k >> 1];
}
