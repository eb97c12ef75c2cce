import type { NativeControlDetail } from '../bridge/nativeControl';
import type { KeyPress } from './globalKeys';

/**
 * A native key in the shape of a page key event: the monitor never catches keys pressed
 * with ⌘, ⌃ or ⌥, its target is the window, and there is no default to prevent.
 */
export function pressFromNative(detail: NativeControlDetail, win: Window = window): KeyPress {
  return {
    key: detail.key,
    code: detail.code,
    shiftKey: detail.shift,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    repeat: detail.repeat,
    target: win,
    preventDefault: () => undefined,
    stopPropagation: () => undefined,
  };
}
