import type { DeckId } from '../decks/deckTypes';
import { shownLabel } from '../shell/platform';
import { cleanTrackName } from './trackName';

export interface LoadBarProps {
  /** The selected track's file name. */
  track: string | undefined;
  deckPlaying: Readonly<Record<DeckId, boolean>>;
  targetDeck: DeckId;
  onLoad(deck: DeckId): void;
  /** Opens the delete dialog of the selected track. */
  onDelete(): void;
}

const LOAD_KEY: Record<DeckId, string> = { A: '1', B: '2' };
const SELECTION_SHORTCUTS = shownLabel('F2 RENAME · ⇧↑↓ MOVE · ⌫ DELETE');

/** The selected track's name and one load button per deck, refused while that deck plays. */
export function LoadBar({ track, deckPlaying, targetDeck, onLoad, onDelete }: LoadBarProps) {
  return (
    <div className="crate-load">
      <b>{track === undefined ? 'NO TRACK SELECTED' : cleanTrackName(track)}</b>
      {track !== undefined && <small className="selection-shortcuts">{SELECTION_SHORTCUTS}</small>}
      <button
        type="button"
        className="delete-track"
        title="Delete the selected track from this crate"
        disabled={track === undefined}
        onClick={onDelete}
      >
        DELETE TRACK
      </button>
      {(['A', 'B'] as const).map((deck) => {
        const onAir = deckPlaying[deck];
        const classes = [`load-${deck.toLowerCase()}`];
        if (deck === targetDeck) classes.push('load-target');
        return (
          <button
            key={deck}
            type="button"
            className={classes.join(' ')}
            disabled={onAir}
            title={
              onAir ? `Pause Deck ${deck} before loading` : `Load selected track to Deck ${deck}`
            }
            onClick={() => onLoad(deck)}
          >
            <kbd>{LOAD_KEY[deck]}</kbd> {onAir ? `${deck} ON AIR` : `LOAD ${deck}`}
          </button>
        );
      })}
    </div>
  );
}
