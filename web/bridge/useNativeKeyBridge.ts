import { useEffect } from 'react';
import { listenTransportKey } from './NativeBridge';
import {
  AUTO_REPEAT_CODES,
  isReleaseCode,
  NATIVE_CONTROL_EVENT,
  type NativeControlDetail,
  RELEASE_HELD_EVENT,
  REPEAT_DELAY_MS,
  REPEAT_INTERVAL_MS,
  SHIFT_REPEAT_CODES,
} from './nativeControl';
import type { Unlisten } from './shell';
import type { NativeTransportKey } from './types';

interface HeldKey {
  key: string;
  shift: boolean;
  delay?: number;
  repeat?: number;
}

/**
 * Turns native transport keys into "corvalane-native-control" window events and makes
 * the key repeat the native side holds back. Returns the cleanup.
 */
export function startNativeKeyBridge(win: Window = window): () => void {
  // Insertion order matters: releasing all sends the "up"s in the order of the presses.
  const heldKeys = new Map<string, HeldKey>();

  const fire = (code: string, entry: HeldKey, phase: 'down' | 'up', repeat: boolean) => {
    const detail: NativeControlDetail = { key: entry.key, code, shift: entry.shift, phase, repeat };
    win.dispatchEvent(new CustomEvent(NATIVE_CONTROL_EVENT, { detail }));
  };

  const release = (code: string) => {
    const entry = heldKeys.get(code);
    if (!entry) return;
    win.clearTimeout(entry.delay);
    win.clearInterval(entry.repeat);
    heldKeys.delete(code);
    if (isReleaseCode(code)) fire(code, entry, 'up', false);
  };

  const releaseAll = () => {
    for (const code of [...heldKeys.keys()]) release(code);
  };

  const repeats = (code: string, shift: boolean) =>
    AUTO_REPEAT_CODES.includes(code) && (!shift || SHIFT_REPEAT_CODES.includes(code));

  const onNativeKey = ({ key, code, shift, phase }: NativeTransportKey) => {
    if (phase === 'up') {
      release(code);
      return;
    }
    if (heldKeys.has(code)) return;
    const entry: HeldKey = { key, shift };
    heldKeys.set(code, entry);
    fire(code, entry, 'down', false);
    // A listener may have released the key while handling the press (dispatch is
    // synchronous): then no timer may start, or it would outlive the entry.
    if (!repeats(code, shift) || heldKeys.get(code) !== entry) return;
    entry.delay = win.setTimeout(() => {
      fire(code, entry, 'down', true);
      if (heldKeys.get(code) !== entry) return;
      entry.repeat = win.setInterval(() => fire(code, entry, 'down', true), REPEAT_INTERVAL_MS);
    }, REPEAT_DELAY_MS);
  };

  let disposed = false;
  let unlisten: Unlisten | undefined;
  void listenTransportKey(onNativeKey).then((remove) => {
    if (disposed) void remove();
    else unlisten = remove;
  });
  win.addEventListener('blur', releaseAll);
  win.addEventListener(RELEASE_HELD_EVENT, releaseAll);

  return () => {
    disposed = true;
    releaseAll();
    win.removeEventListener('blur', releaseAll);
    win.removeEventListener(RELEASE_HELD_EVENT, releaseAll);
    if (unlisten) void unlisten();
  };
}

/** Runs the native key bridge for the life of the calling component. */
export function useNativeKeyBridge(): void {
  useEffect(() => startNativeKeyBridge(window), []);
}
