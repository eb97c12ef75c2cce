// The parts of a deck's panel: head row, display and equaliser.
import { memo } from 'react';
import { DECK_KEYS } from '../shell/deckKeys';
import { BpmReadout } from './BpmReadout';
import type { EqBand } from './deckChain';
import type { DeckEngine } from './DeckEngine';
import { gainText, knownBeat, rateText, stateLine } from './deckStatus';
import type { DeckFxTag, DeckId } from './deckTypes';
import { EMPTY_TRACK } from './deckTypes';
import { formatClock } from './formatters';
import type { SwipeWheel } from './useSwipeNudge';

/** The remaining time turns to a warning below this many seconds. */
const ENDING_SECONDS = 30;
/** Knob travel: 270° from −12 dB to +12 dB. */
const KNOB_START = -135;
const KNOB_SWEEP = 270;

interface DeckPart {
  deck: DeckEngine;
}

export function DeckHead({
  id,
  deck,
  position,
  fx,
  nudging,
  onToggleNudge,
}: DeckPart & {
  id: DeckId;
  position: number;
  fx: DeckFxTag;
  nudging: boolean;
  onToggleNudge(): void;
}) {
  const keys = DECK_KEYS[id];
  const beat = knownBeat(deck, position);
  return (
    <div className="deck-head">
      <span>{id}</span>
      {fx.armed && (
        <small
          className="deck-fx"
          title="Number keys 1–4 play effects on this deck. Esc turns FX off."
        >
          FX{fx.names.length > 0 && ` · ${fx.names.join(' + ')}`}
        </small>
      )}
      <small className="deck-state">{stateLine(deck, beat)}</small>
      <button
        type="button"
        className={nudging ? 'nudge-button deck-nudge active' : 'nudge-button deck-nudge'}
        title={`Nudge Deck ${id} into time: press ${keys.nudge}, then hold ← →. Or swipe sideways with two fingers on the deck.`}
        onClick={onToggleNudge}
      >
        {keys.nudge} ◂ ▸
      </button>
      {beat && (
        <span className="beat-dots">
          {[1, 2, 3, 4].map((n) => (
            <i
              key={n}
              className={n === beat.beat ? 'lit' : undefined}
              aria-label={`Beat ${n} of 4`}
            />
          ))}
        </span>
      )}
    </div>
  );
}

export function DeckDisplay({
  deck,
  position,
  otherSynced,
  onSetBpm,
  onRequestLoad,
  onSwipe,
}: DeckPart & {
  position: number;
  otherSynced: boolean;
  onSetBpm(bpm: number): void;
  onRequestLoad(): void;
  /** Sideways swipes on the display nudge or scrub the deck. */
  onSwipe(event: SwipeWheel): void;
}) {
  if (deck.track === EMPTY_TRACK) {
    return (
      <div className="display">
        <button type="button" className="load-empty" onClick={onRequestLoad}>
          ＋ Load a track{' '}
          <small>
            or press <kbd className="always">SPACE</kbd>
          </small>
        </button>
      </div>
    );
  }
  const duration = deck.duration;
  const remaining = Math.max(0, duration - position);
  const gain = gainText(deck.autoGain);
  return (
    <div className="display" onWheel={onSwipe}>
      <h2 title={deck.track}>{deck.track}</h2>
      <div className="deck-tempo">
        <BpmReadout bpm={(deck.analysis?.bpm ?? 0) * deck.rateDisplay} onChange={onSetBpm} />
        {(deck.synced || otherSynced) && <b className="sync-badge">SYNC</b>}
        <small className="rate-text">{rateText(deck.rateDisplay, deck.analysis?.engine)}</small>
        {gain && (
          <small
            className="gain-text"
            title="Auto gain: this track's loudness matched to the others"
          >
            {gain}
          </small>
        )}
      </div>
      <span
        className={deck.playing && remaining < ENDING_SECONDS ? 'remaining ending' : 'remaining'}
        title="Time remaining"
      >
        −{formatClock(remaining)}
      </span>
      {/* A scale, not a width: a width would lay the whole deck out again with each step. */}
      <div className="progress">
        <span style={{ transform: `scaleX(${playedFraction(duration, remaining)})` }} />
      </div>
    </div>
  );
}

/**
 * The progress bar's filled share: it steps with the remaining time's whole seconds, so that
 * the display changes once a second rather than with every pixel of the bar. Without a GPU
 * each change far from the scope widens the area repainted around the scope's rows.
 */
export function playedFraction(duration: number, remaining: number): number {
  if (!(duration > 0)) return 0;
  return Math.min(1, Math.max(0, (duration - Math.floor(remaining)) / duration));
}

const BANDS: readonly [EqBand, 'lowDown' | 'midDown' | 'highDown', 'lowUp' | 'midUp' | 'highUp'][] =
  [
    ['low', 'lowDown', 'lowUp'],
    ['mid', 'midDown', 'midUp'],
    ['high', 'highDown', 'highUp'],
  ];

const dbText = (db: number) => `${db > 0 ? '+' : ''}${db} dB`;

/** The equaliser; rendered again only when the deck's state (`version`) changes. */
export const DeckEqualiser = memo(function DeckEqualiser({
  id,
  deck,
}: DeckPart & { id: DeckId; version: number }) {
  const keys = DECK_KEYS[id];
  return (
    <div className="eq">
      {BANDS.map(([band, down, up]) => {
        const gain = deck.eq[band];
        return (
          <label key={band}>
            <span>{band.toUpperCase()}</span>
            <span
              className="knob"
              title="Double-click for 0 dB"
              style={{ transform: `rotate(${KNOB_START + ((gain + 12) / 24) * KNOB_SWEEP}deg)` }}
              onDoubleClick={() => deck.eqSet(band, 0)}
            >
              <i />
            </span>
            <input
              type="range"
              min={-12}
              max={12}
              step={1}
              value={gain}
              aria-label={`Deck ${id} ${band}`}
              onChange={(event) => deck.eqSet(band, Number(event.target.value))}
            />
            <output>{dbText(gain)}</output>
            <small>
              <kbd>▾ {keys[down]}</kbd> <kbd>{keys[up]} ▴</kbd>
            </small>
          </label>
        );
      })}
    </div>
  );
});
