import { useEffect, useRef } from 'react';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from '../bridge/nativeControl';
import type { DeckKeyMap } from '../shell/deckKeys';
import { pressFromNative } from '../shell/nativePress';
import { deckKeyDown, deckKeyUp, type DeckKeyCommands } from './deckKeyActions';

/**
 * Listens to the window's keys and the native monitor's for one deck, for the deck's
 * life; the latest commands are read at each press.
 */
export function useDeckKeys(keys: DeckKeyMap, commands: DeckKeyCommands, cueUp: () => void) {
  const latest = useRef({ keys, commands, cueUp });
  useEffect(() => {
    latest.current = { keys, commands, cueUp };
  });
  useEffect(() => {
    const body = document.body.classList;
    const onKeyDown = (event: KeyboardEvent) =>
      deckKeyDown(event, latest.current.keys, latest.current.commands, body);
    const onKeyUp = (event: KeyboardEvent) =>
      deckKeyUp(event, latest.current.keys, latest.current.cueUp);
    const onNative = (event: Event) => {
      const detail = (event as CustomEvent<NativeControlDetail>).detail;
      if (!detail) return;
      const press = pressFromNative(detail);
      if (detail.phase === 'down')
        deckKeyDown(press, latest.current.keys, latest.current.commands, body);
      else deckKeyUp(press, latest.current.keys, latest.current.cueUp);
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener(NATIVE_CONTROL_EVENT, onNative);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener(NATIVE_CONTROL_EVENT, onNative);
    };
  }, []);
}
