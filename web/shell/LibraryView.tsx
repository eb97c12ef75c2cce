import { CrateBrowser, type CrateBrowserProps } from '../library/CrateBrowser';
import type { ConsoleView } from './globalKeys';
import { PanelBoundary } from './PanelBoundary';
import { shownLabel } from './platform';

export interface LibraryViewProps {
  view: ConsoleView;
  quickLoadOpen: boolean;
  onCloseDrawer(): void;
  browser: CrateBrowserProps;
}

const QUICK_LOAD_HINT = '←→ CRATES · ↑↓ TRACKS · ⌘K YOUTUBE · ⌘J SOUNDCLOUD · S/L PLAY · 1/2 LOAD';

/** The library workspace: the full library view, or the quick-load drawer over the decks. */
export function LibraryView({ view, quickLoadOpen, onCloseDrawer, browser }: LibraryViewProps) {
  const drawer = view === 'performance' && quickLoadOpen;
  const classes =
    view === 'library'
      ? 'workspace-view active'
      : drawer
        ? 'workspace-view quick-load'
        : 'workspace-view';
  return (
    <>
      {drawer && (
        <button
          type="button"
          className="quick-load-shade"
          aria-label="Close track loader"
          onClick={onCloseDrawer}
        />
      )}
      <div className={classes}>
        {drawer && (
          <div className="quick-load-label">
            <span>QUICK LOAD</span>
            <small>
              {QUICK_LOAD_HINT.replace(/⌘./gu, (label) => shownLabel(label).toUpperCase())}
            </small>
            <button type="button" className="quick-load-close" onClick={onCloseDrawer}>
              ×
            </button>
          </div>
        )}
        <PanelBoundary name="LIBRARY">
          <CrateBrowser {...browser} />
        </PanelBoundary>
      </div>
    </>
  );
}
