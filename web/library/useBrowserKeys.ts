// The library browser's keys: window key presses while the browser is the active pane and
// the keyboard guide is closed. Keys typed into a field stay text, apart from Escape.
import { useEffect, useRef } from 'react';
import type { DeckId } from '../decks/deckTypes';

export interface BrowserKeyState {
  isActive: boolean;
  liveActive: boolean;
}

export interface BrowserKeyActions {
  focusSearch(): void;
  /** Empties the search and takes the focus out of the search field. */
  leaveSearch(): void;
  /** The previous (−1) or next (+1) crate. */
  stepCrate(step: -1 | 1): void;
  /** The row above (−1) or below (+1). */
  stepRow(step: -1 | 1): void;
  load(deck: DeckId): void;
}

const LOAD_KEYS: Record<string, DeckId> = { '1': 'A', '2': 'B' };

/** What a key press does here, or null when the browser leaves it alone. */
export function browserKeyAction(
  event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'repeat' | 'target'>,
  { liveActive }: Pick<BrowserKeyState, 'liveActive'>,
  actions: BrowserKeyActions,
): (() => void) | null {
  // Ctrl and Super belong to the console's own shortcuts (the guide, the online panes).
  if (event.ctrlKey || event.metaKey) return null;
  if (event.target instanceof HTMLInputElement) {
    return event.key === 'Escape' ? actions.leaveSearch : null;
  }
  const { key, shiftKey } = event;
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    return () => actions.stepCrate(key === 'ArrowLeft' ? -1 : 1);
  }
  if (liveActive || shiftKey) return null;
  if (key === '/') return actions.focusSearch;
  if (key === 'ArrowUp' || key === 'ArrowDown') {
    return () => actions.stepRow(key === 'ArrowUp' ? -1 : 1);
  }
  const deck = LOAD_KEYS[key];
  // A held load key loads once.
  if (deck) return event.repeat ? () => undefined : () => actions.load(deck);
  return null;
}

export function useBrowserKeys(state: BrowserKeyState, actions: BrowserKeyActions): void {
  const current = useRef({ state, actions });
  current.current = { state, actions };
  const { isActive } = state;
  useEffect(() => {
    if (!isActive) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (document.body.classList.contains('help-open')) return;
      const action = browserKeyAction(event, current.current.state, current.current.actions);
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [isActive]);
}
