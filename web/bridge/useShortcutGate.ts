import { useEffect } from 'react';
import { isEditableTarget } from '../shell/editable';
import { setNativeShortcutsEnabled } from './NativeBridge';
import { RELEASE_HELD_EVENT } from './nativeControl';

/** Body classes of views and overlays that want every key for themselves. */
const BLOCKING_BODY_CLASSES = ['crates-open', 'quick-load-open', 'library-mode', 'help-open'];

/**
 * Switches the native key monitor off while the page wants the keys itself (typing in a
 * field, library view, quick-load drawer, keyboard guide) and on otherwise. Returns the
 * cleanup, which leaves native shortcuts off.
 */
export function startShortcutGate(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const update = () => {
    const blocked =
      isEditableTarget(doc.activeElement) ||
      BLOCKING_BODY_CLASSES.some((name) => doc.body.classList.contains(name));
    // Held keys must be let go first: their native "up" will go to the web view instead.
    if (blocked) win.dispatchEvent(new Event(RELEASE_HELD_EVENT));
    // Sent at every update, changed or not; a failure leaves the old state until the next.
    void setNativeShortcutsEnabled(!blocked);
  };

  update();
  const observer = new MutationObserver(update);
  observer.observe(doc.body, { attributes: true, attributeFilter: ['class'] });
  doc.addEventListener('focusin', update);
  doc.addEventListener('focusout', update);

  return () => {
    observer.disconnect();
    doc.removeEventListener('focusin', update);
    doc.removeEventListener('focusout', update);
    void setNativeShortcutsEnabled(false);
  };
}

/** Runs the shortcut gate for the life of the calling component. */
export function useShortcutGate(): void {
  useEffect(() => startShortcutGate(document), []);
}
