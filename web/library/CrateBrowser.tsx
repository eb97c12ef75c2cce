// Placeholder library browser: the props the console root hands it and the markup the
// stylesheet and themes address. Crates, tracks, keys and editing arrive with the library.
import { useEffect, type ReactElement } from 'react';
import type { DeckId, TrackSource } from '../decks/deckTypes';

export type NavigationArea = 'tracks' | 'crates';

export interface CrateBrowserProps {
  compact: boolean;
  isActive: boolean;
  context: AudioContext | null;
  deckPlaying: Readonly<Record<DeckId, boolean>>;
  deckTracks: Readonly<Partial<Record<DeckId, string>>>;
  onLoad(deck: DeckId, file: File, source?: TrackSource): void;
  targetDeck: DeckId;
  liveActive: boolean;
  onSelectLive(live: boolean): void;
  navigationArea: NavigationArea;
  onNavigationAreaChange(area: NavigationArea): void;
  livePane: ReactElement;
  emptyLibrary(withLearn: boolean): ReactElement;
  learnCrate?: string;
}

export function CrateBrowser(props: CrateBrowserProps) {
  const { compact, deckPlaying, targetDeck, liveActive, livePane } = props;
  // The crate-list overlay never opens in this console; the class is only ever cleared.
  useEffect(() => {
    document.body.classList.remove('crates-open');
    return () => document.body.classList.remove('crates-open');
  }, []);

  const loadButton = (deck: DeckId) => (
    <button
      type="button"
      className={`load-${deck.toLowerCase()}${deck === targetDeck ? ' load-target' : ''}`}
      disabled={deckPlaying[deck]}
    >
      {deckPlaying[deck] ? `${deck} ON AIR` : `LOAD ${deck}`}
    </button>
  );

  return (
    <section className={`crate-browser library-workspace${compact ? ' compact-loader' : ''}`}>
      <div className="crate-tabs" />
      <div className="crate-search">
        <input type="search" placeholder="Filter tracks  /" aria-label="Filter tracks" />
      </div>
      <div className="crate-list" />
      <div
        className={`live-crate-pane ${liveActive ? 'active' : 'inactive'}`}
        aria-hidden={!liveActive}
      >
        {livePane}
      </div>
      <div className="crate-load">
        <b>NO TRACK SELECTED</b>
        <button type="button">DELETE TRACK</button>
        {loadButton('A')}
        {loadButton('B')}
      </div>
    </section>
  );
}
