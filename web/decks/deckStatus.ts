// What a deck's panel says about it: its classes, its state line and its tempo texts.
import { beatPosition, type BeatPosition } from './beatGrid';
import type { DeckEngine } from './DeckEngine';
import { EMPTY_TRACK } from './deckTypes';

export const isAnalyzing = (status: string) =>
  status === 'DECODING' || status.includes('ANALYZING');

export const isAnalysisError = (status: string) =>
  ['ERROR', 'FAILED', 'UNAVAILABLE'].some((word) => status.includes(word));

/** Where the playhead is in bar and phrase; null without a settled analysis. */
export function knownBeat(deck: DeckEngine, position: number): BeatPosition | null {
  if (!deck.analysis || deck.track === EMPTY_TRACK || isAnalyzing(deck.status)) return null;
  return beatPosition(deck.analysis, position);
}

export function stateLine(deck: DeckEngine, beat: BeatPosition | null): string {
  if (deck.track === EMPTY_TRACK) return 'Empty';
  if (deck.status === 'DECODING') return 'Loading…';
  if (isAnalyzing(deck.status)) return 'Finding the beat…';
  if (isAnalysisError(deck.status)) return 'Rough grid — beat not found';
  if (deck.playing && beat) {
    const bars = beat.barsToPhrase;
    return `Next section in ${bars} ${bars === 1 ? 'bar' : 'bars'}`;
  }
  return 'Ready';
}

export function deckClasses(deck: DeckEngine, id: string, fxArmed: boolean): string {
  const classes: [string, boolean][] = [
    ['deck', true],
    [`deck-${id.toLowerCase()}`, true],
    ['empty', deck.track === EMPTY_TRACK],
    ['playing', deck.playing],
    ['analyzing', isAnalyzing(deck.status)],
    ['analysis-error', isAnalysisError(deck.status)],
    ['loop-active', deck.loop !== null],
    ['sync-active', deck.rateDisplay !== 1],
    ['fx-armed', fxArmed],
  ];
  return classes
    .filter(([, on]) => on)
    .map(([name]) => name)
    .join(' ');
}

/** "+3.0% · ENGINE" away from the track's own tempo, else the engine alone. */
export function rateText(rate: number, engine: string | undefined): string {
  const name = engine ?? 'FAST';
  if (rate === 1) return name;
  const percent = ((rate - 1) * 100).toFixed(1);
  // A hair below the track's tempo reads 0.0, never "-0.0".
  return `${rate > 1 ? '+' : ''}${percent === '-0.0' ? '0.0' : percent}% · ${name}`;
}

/** " · GAIN +1.5 dB" when the loudness match moves the track by 0.1 dB or more. */
export function gainText(db: number | null): string {
  if (db === null || Math.abs(db) < 0.1) return '';
  return ` · GAIN ${db > 0 ? '+' : '−'}${Math.abs(db).toFixed(1)} dB`;
}
