// The library browser's keys: window key presses while the browser is the active pane and
// the keyboard guide is closed. Keys typed into a field stay text, apart from Escape.
import { useEffect, useRef } from 'react';
import type { DeckId } from '../decks/deckTypes';

export interface BrowserKeyState {
  isActive: boolean;
  liveActive: boolean;
  /** A dialog is open: its fields and lists keep every key. */
  dialogOpen: boolean;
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
  /** F2: the rename dialog of the crate or the track, by navigation area. */
  rename(): void;
  /** Backspace or Delete: the delete dialog of the selected track; Shift+Backspace: the crate's. */
  remove(kind: 'crate' | 'track'): void;
  /** Shift+ArrowUp (−1) or Shift+ArrowDown (+1): the selected track one place in the crate. */
  moveTrack(step: -1 | 1): void;
}

const LOAD_KEYS: Record<string, DeckId> = { '1': 'A', '2': 'B' };

/** What a key press does here, or null when the browser leaves it alone. */
export function browserKeyAction(
  event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'repeat' | 'target'>,
  { liveActive, dialogOpen }: Pick<BrowserKeyState, 'liveActive' | 'dialogOpen'>,
  actions: BrowserKeyActions,
): (() => void) | null {
  // Ctrl and Super belong to the console's own shortcuts (the guide, the online panes).
  if (event.ctrlKey || event.metaKey || dialogOpen) return null;
  if (event.target instanceof HTMLInputElement) {
    return event.key === 'Escape' ? actions.leaveSearch : null;
  }
  const { key, shiftKey } = event;
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    return () => actions.stepCrate(key === 'ArrowLeft' ? -1 : 1);
  }
  if (liveActive) return null;
  const edit = editAction(key, shiftKey, actions);
  // A held key opens one dialog, moves one place, loads once.
  if (edit) return event.repeat ? () => undefined : edit;
  // By key, whatever Shift did: "/" is Shift+7 on some layouts.
  if (key === '/') return actions.focusSearch;
  if (shiftKey) return null;
  if (key === 'ArrowUp' || key === 'ArrowDown') {
    return () => actions.stepRow(key === 'ArrowUp' ? -1 : 1);
  }
  return null;
}

/** The dialog, move and load keys. */
function editAction(key: string, shiftKey: boolean, actions: BrowserKeyActions) {
  if (key === 'F2') return actions.rename;
  if (key === 'Backspace') return () => actions.remove(shiftKey ? 'crate' : 'track');
  if (key === 'Delete') return () => actions.remove('track');
  if (shiftKey && (key === 'ArrowUp' || key === 'ArrowDown')) {
    return () => actions.moveTrack(key === 'ArrowUp' ? -1 : 1);
  }
  const deck = shiftKey ? undefined : LOAD_KEYS[key];
  return deck ? () => actions.load(deck) : null;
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
