import { useEffect, useRef, useState } from 'react';

/** Two ⌥ presses closer than this, with no other key between, pin or unpin the caps. */
export const DOUBLE_TAP_MS = 350;

/**
 * Shows every key cap while ⌥ is held ("show-keys" on the body); a double tap pins them.
 * Returns whether they are pinned.
 */
export function useAltKeyCaps(): boolean {
  const [pinned, setPinned] = useState(false);
  const pinnedRef = useRef(false);

  useEffect(() => {
    let lastPress = 0;
    const show = (altHeld: boolean) =>
      document.body.classList.toggle('show-keys', pinnedRef.current || altHeld);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Alt') {
        if (!event.repeat) {
          const now = performance.now();
          if (lastPress !== 0 && now - lastPress < DOUBLE_TAP_MS) {
            pinnedRef.current = !pinnedRef.current;
            setPinned(pinnedRef.current);
            lastPress = 0;
          } else {
            lastPress = now;
          }
        }
      } else {
        lastPress = 0;
      }
      show(event.altKey);
    };
    const onKeyUp = (event: KeyboardEvent) => show(event.altKey);
    const onBlur = () => show(false);
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', onBlur);
      document.body.classList.remove('show-keys');
    };
  }, []);

  return pinned;
}
