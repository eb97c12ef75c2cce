// The deck's controls: the transport row (play, cue, sync, loop and jumps) and the
// beat-grid tools (bar one and tempo regrids).
import { memo, useState, type MouseEvent } from 'react';
import { DECK_KEYS } from '../shell/deckKeys';
import { shownLabel } from '../shell/platform';
import { canSync, cycleSize, MOVE_SIZES } from './beatMoves';
import { regridAtBpm } from './beatGrid';
import type { DeckEngine } from './DeckEngine';
import type { DeckId, DeckSnapshot } from './deckTypes';
import { formatBars } from './formatters';

/** "¼ bar", "1 bar", "2 bars". */
export const barsText = (bars: number) => `${formatBars(bars)} ${bars > 1 ? 'bars' : 'bar'}`;

const SMALLEST = MOVE_SIZES[0];
const LARGEST = MOVE_SIZES[MOVE_SIZES.length - 1];

/**
 * The transport row. Rendered again only when the deck's state (`version`) or the other
 * deck's snapshot changes, not when only the position display moves on.
 */
export const DeckTransport = memo(function DeckTransport({
  id,
  deck,
  syncTarget,
}: {
  id: DeckId;
  deck: DeckEngine;
  syncTarget: DeckSnapshot;
  version: number;
}) {
  const keys = DECK_KEYS[id];
  const loaded = deck.buffer !== null;
  const other = id === 'A' ? 'B' : 'A';
  const moves = deck.moves;
  const jump = barsText(deck.jumpSize);
  const cycleJump = (event: MouseEvent) =>
    moves.setJumpSize(cycleSize(deck.jumpSize, event.shiftKey ? -1 : 1));
  return (
    <div className="transport beat-moves">
      <button
        type="button"
        className={deck.playing ? 'play-button active' : 'play-button'}
        disabled={!loaded}
        onClick={() => deck.togglePlay()}
      >
        <kbd>{keys.play}</kbd> {deck.playing ? 'PAUSE' : 'PLAY'}
      </button>
      <button
        type="button"
        className="cue-button"
        disabled={!loaded}
        onPointerDown={() => deck.cueDown()}
        onPointerUp={() => deck.cueUp()}
        onPointerLeave={() => deck.cueUp()}
      >
        <kbd>{keys.cue}</kbd> CUE
      </button>
      <button
        type="button"
        className={deck.rateDisplay !== 1 ? 'sync-button synced' : 'sync-button'}
        disabled={!deck.analysis || !canSync(deck.analysis.bpm, syncTarget)}
        title={`Match Deck ${other}'s tempo (within ±12 BPM) and line up the beats`}
        onClick={() => moves.sync()}
      >
        <kbd>{shownLabel(keys.sync)}</kbd> SYNC
      </button>
      <div className={deck.loop ? 'loop-control engaged' : 'loop-control'}>
        {deck.loop && (
          <button
            type="button"
            title="Halve loop"
            disabled={deck.loopSize === SMALLEST}
            onClick={() => moves.stepLoopSize(-1)}
          >
            ½ <kbd>{keys.loopDown}</kbd>
          </button>
        )}
        <button
          type="button"
          className="loop-button"
          disabled={!loaded}
          onClick={() => moves.toggleLoop()}
        >
          <kbd>{keys.loop}</kbd> LOOP {formatBars(deck.loopSize)}
        </button>
        {deck.loop && (
          <button
            type="button"
            title="Double loop"
            disabled={deck.loopSize === LARGEST}
            onClick={() => moves.stepLoopSize(1)}
          >
            ×2 <kbd>{keys.loopUp}</kbd>
          </button>
        )}
      </div>
      <div className="jump-pair">
        <button
          type="button"
          title={`Jump back ${jump}`}
          aria-label={`Jump back ${jump}`}
          disabled={!loaded}
          onClick={() => moves.beatJump(-1)}
        >
          <kbd>{keys.jumpBack}</kbd> ‹‹
        </button>
        <button
          type="button"
          className="jump-size"
          title={shownLabel(
            `Jump size: ${jump}. Click to double, ⇧-click to halve (⇧${keys.jumpBack}/⇧${keys.jumpForward})`,
          )}
          onClick={cycleJump}
        >
          {jump}
        </button>
        <button
          type="button"
          title={`Jump forward ${jump}`}
          aria-label={`Jump forward ${jump}`}
          disabled={!loaded}
          onClick={() => moves.beatJump(1)}
        >
          ›› <kbd>{keys.jumpForward}</kbd>
        </button>
      </div>
    </div>
  );
});

/** The tempo tools' new tempi, each from the analysis tempo. */
const TEMPO_TOOLS: readonly [string, (bpm: number) => number][] = [
  ['½', (bpm) => Math.round(bpm * 5) / 10],
  ['−.1', (bpm) => Math.max(40, Math.round((bpm - 0.1) * 10) / 10)],
  ['+.1', (bpm) => Math.min(240, Math.round((bpm + 0.1) * 10) / 10)],
  ['×2', (bpm) => Math.min(240, Math.round(bpm * 20) / 10)],
];

/**
 * Bar one a beat either way, and a straight grid at a tempo set by hand (not stored).
 * Rendered again only when the deck's state (`version`) changes.
 */
export const DeckGridTools = memo(function DeckGridTools({
  id,
  deck,
}: {
  id: DeckId;
  deck: DeckEngine;
  version: number;
}) {
  const [open, setOpen] = useState(false);
  const keys = DECK_KEYS[id];
  const analysis = deck.analysis;
  return (
    <div className={open ? 'grid-tools open' : 'grid-tools'}>
      <button
        type="button"
        className="grid-toggle"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        Beat grid {open ? '▴' : '▾'}
      </button>
      {open && (
        <div className="grid-panel">
          <span>Bar one</span>
          <button type="button" title="Bar one a beat earlier" onClick={() => deck.shiftBarOne(-1)}>
            ◀ <kbd>{shownLabel(`⇧${keys.loopDown}`)}</kbd>
          </button>
          <button type="button" title="Bar one a beat later" onClick={() => deck.shiftBarOne(1)}>
            <kbd>{shownLabel(`⇧${keys.loopUp}`)}</kbd> ▶
          </button>
          <span>Tempo</span>
          {TEMPO_TOOLS.map(([label, tempo]) => (
            <button
              key={label}
              type="button"
              disabled={!analysis}
              onClick={() =>
                analysis && deck.setAnalysis(regridAtBpm(analysis, tempo(analysis.bpm)))
              }
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
});
