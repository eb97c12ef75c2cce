// The console is played from the keyboard, and the mouse must never take that away: a
// control clicked with the mouse keeps no focus, and Return or Space never activate a control
// that focus was left on while the deck keys own the keyboard.
import { useEffect } from 'react';
import { isConsoleControl, isConsoleSelect } from './editable';

/** Body classes of overlays and views that take the keys from the decks. */
const KEY_OWNING_BODY_CLASSES = ['help-open', 'quick-load-open', 'library-mode', 'crates-open'];

const decksOwnKeys = (doc: Document) =>
  !KEY_OWNING_BODY_CLASSES.some((name) => doc.body.classList.contains(name));

/** Return and Space would press the focused control; Space is the drawer key already. */
const activatesControl = (event: KeyboardEvent) =>
  event.key === 'Enter' || event.code === 'Space' || event.code === 'NumpadEnter';

/**
 * Starts the focus rules on a document and returns their cleanup. Listeners on the window:
 * key-down in the capture stage (before any element sees the key) and pointer-up and change in
 * the bubble stage (after the control's own handlers ran).
 */
export function startControlFocus(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const release = (afterPointer: boolean) => {
    const active = doc.activeElement;
    if (!isConsoleControl(active)) return;
    // A select's list opens on the click and is still open then: it lets go on its choice.
    if (afterPointer && active instanceof HTMLSelectElement) return;
    active.blur();
  };
  // After the control's own handlers, and after the page has moved the focus.
  const releaseSoon = (event: Event) => win.setTimeout(release, 0, event.type === 'pointerup');

  const onKeyDown = (event: KeyboardEvent) => {
    const { target } = event;
    if (isConsoleSelect(target)) {
      // A closed select would change its value on letters and arrows; the key goes on to the
      // decks with its default held back, and the select lets go of the focus.
      if (event.key !== 'Tab') event.preventDefault();
      target.blur();
      return;
    }
    if (activatesControl(event) && isConsoleControl(target) && decksOwnKeys(doc)) {
      event.preventDefault();
      target.blur();
    }
  };

  win.addEventListener('keydown', onKeyDown, true);
  win.addEventListener('pointerup', releaseSoon);
  win.addEventListener('change', releaseSoon);
  return () => {
    win.removeEventListener('keydown', onKeyDown, true);
    win.removeEventListener('pointerup', releaseSoon);
    win.removeEventListener('change', releaseSoon);
  };
}

/** Runs the focus rules for the life of the calling component. */
export function useControlFocus(): void {
  useEffect(() => startControlFocus(document), []);
}
