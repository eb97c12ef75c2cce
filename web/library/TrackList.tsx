import type { MouseEvent, PointerEvent, ReactNode, Ref } from 'react';
import type { DeckId } from '../decks/deckTypes';
import { keyHueStyle } from './keyHue';
import { useRecentlyPlayed } from './recentPlays';
import { TrackArt } from './TrackArt';
import { TrackLabel } from './TrackLabel';
import { cleanTrackName } from './trackName';
import type { TrackRow } from './trackRows';

export interface TrackListProps {
  ref?: Ref<HTMLDivElement>;
  rows: readonly TrackRow[];
  /** Position of the selected row among `rows`; −1 when there is none. */
  selectedIndex: number;
  /** Rows show their crate position; otherwise a drag handle (crate order, no search). */
  numbered: boolean;
  otherDeck: DeckId;
  targetDeck: DeckId;
  /** Shown before the rows: the empty library, or that nothing matches. */
  empty: ReactNode;
  /** Shown after the rows: the learning crate's invitation. */
  learn: ReactNode;
  onSelect(index: number): void;
  /** A double-click loads the target deck. */
  onOpen(): void;
  /** A right-click on a row (already selected by then). */
  onMenu(index: number, event: MouseEvent): void;
  /** The dragged track and the other row under the pointer while dragging. */
  dragged: string | null;
  dropTarget: string | null;
  /** A press on a row's drag handle (only shown in crate order without a search). */
  onDragStart(event: PointerEvent, track: string): void;
}

const extension = (file: string) => file.slice(file.lastIndexOf('.') + 1).toUpperCase();

function rowTitle(row: TrackRow, otherDeck: DeckId, targetDeck: DeckId): string {
  const mark = row.mark ? ` · ${row.mark.label.toLowerCase()} from Deck ${otherDeck}` : '';
  return `${cleanTrackName(row.file)}${mark} · Double-click loads Deck ${targetDeck} · Right-click for actions`;
}

/** The shown rows of the active crate, each a button. Names are text, never markup. */
export function TrackList({
  ref,
  rows,
  selectedIndex,
  numbered,
  otherDeck,
  targetDeck,
  empty,
  learn,
  onSelect,
  onOpen,
  onMenu,
  dragged,
  dropTarget,
  onDragStart,
}: TrackListProps) {
  const playedRecently = useRecentlyPlayed();
  return (
    <div className="crate-list" ref={ref}>
      {empty}
      {rows.map((row, index) => {
        const classes: string[] = [];
        if (index === selectedIndex) classes.push('active');
        if (playedRecently(row.file)) classes.push('recently-played');
        if (row.file === dragged) classes.push('dragging');
        if (row.file === dropTarget) classes.push('drop-target');
        if (row.mark) classes.push('key-match', `rank-${row.mark.rank}`);
        return (
          <button
            key={row.file}
            type="button"
            data-track={row.file}
            aria-selected={index === selectedIndex}
            className={classes.join(' ') || undefined}
            title={rowTitle(row, otherDeck, targetDeck)}
            onClick={() => onSelect(index)}
            onDoubleClick={onOpen}
            onContextMenu={(event) => {
              event.preventDefault();
              onSelect(index);
              onMenu(index, event);
            }}
          >
            {numbered ? (
              <span className="drag-handle">{String(row.index + 1).padStart(2, '0')}</span>
            ) : (
              <span
                className="drag-handle"
                onPointerDown={(event) => onDragStart(event, row.file)}
                // A drag released on its own row is no click on that row.
                onClick={(event) => event.stopPropagation()}
              >
                ⠿
              </span>
            )}
            <TrackLabel
              track={row.file}
              art={<TrackArt track={row.file} bpm={row.bpm} camelot={row.key} />}
            />
            <small className="track-meta">
              {row.mark && <i className="key-hint">{row.mark.label}</i>}
              {row.key ? (
                <q className="track-key" style={keyHueStyle(row.key)}>
                  {row.key}
                </q>
              ) : (
                '—'
              )}
              <span>{row.bpm ? `${row.bpm.toFixed(1)} BPM` : '— BPM'}</span>
            </small>
            <em>{extension(row.file)}</em>
          </button>
        );
      })}
      {learn}
    </div>
  );
}
