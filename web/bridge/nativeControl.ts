// Window events by which native transport keys reach the page's key handlers.

/** Window event carrying a `NativeControlDetail` for each native key press or release. */
export const NATIVE_CONTROL_EVENT = 'corvalane-native-control';

/** Window event without detail: the key bridge lets go of every held key. */
export const RELEASE_HELD_EVENT = 'corvalane-release-held';

export interface NativeControlDetail {
  key: string;
  code: string;
  shift: boolean;
  phase: 'down' | 'up';
  /** True only for a repeat the page makes itself. */
  repeat: boolean;
}

/** Codes the page repeats while held; the native side never repeats. */
export const AUTO_REPEAT_CODES: readonly string[] = [
  'KeyA',
  'Semicolon',
  'KeyZ',
  'KeyX',
  'KeyC',
  'KeyV',
  'KeyB',
  'KeyN',
  'KeyG',
  'KeyT',
  'KeyM',
  'Comma',
  'Period',
  'Slash',
  'BracketLeft',
  'BracketRight',
  'KeyH',
  'KeyY',
  'ArrowLeft',
  'ArrowRight',
  'ArrowUp',
  'ArrowDown',
];

/** The repeating codes whose repeats go on with Shift held (tempo steps). */
export const SHIFT_REPEAT_CODES: readonly string[] = ['ArrowUp', 'ArrowDown'];

/** Whether the release of a code is passed on: repeating keys and the effect pads 1 to 4. */
export function isReleaseCode(code: string): boolean {
  return AUTO_REPEAT_CODES.includes(code) || /^Digit[1-4]$/.test(code);
}

/** Repeat timing: the first repeat after the delay, then one every interval. */
export const REPEAT_DELAY_MS = 180;
export const REPEAT_INTERVAL_MS = 55;
