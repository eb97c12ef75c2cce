// The deck key table: deck A under the left hand, deck B mirrored under the right.
// Every key cap, hint and guide row takes its keys from here.

export type DeckId = 'A' | 'B';

/** One deck's keys: labels for people, and `…Code` fields holding physical key codes. */
export interface DeckKeyMap {
  cue: string;
  cueCode: string;
  play: string;
  loop: string;
  sync: string;
  syncCode: string;
  loopDown: string;
  loopUp: string;
  jumpBack: string;
  jumpForward: string;
  eqReset: string;
  lowDown: string;
  lowUp: string;
  midDown: string;
  midUp: string;
  highDown: string;
  highUp: string;
  volumeDown: string;
  volumeUp: string;
  nudge: string;
  nudgeCode: string;
}

export const DECK_KEYS: Readonly<Record<DeckId, Readonly<DeckKeyMap>>> = {
  A: {
    cue: 'A',
    cueCode: 'KeyA',
    play: 'S',
    loop: 'W',
    sync: '⇧A',
    syncCode: 'KeyA',
    loopDown: 'E',
    loopUp: 'R',
    jumpBack: 'D',
    jumpForward: 'F',
    eqReset: 'Z',
    lowDown: 'Z',
    lowUp: 'X',
    midDown: 'C',
    midUp: 'V',
    highDown: 'B',
    highUp: 'N',
    volumeDown: 'G',
    volumeUp: 'T',
    nudge: 'Q',
    nudgeCode: 'KeyQ',
  },
  B: {
    cue: ';',
    cueCode: 'Semicolon',
    play: 'L',
    loop: 'O',
    sync: '⇧;',
    syncCode: 'Semicolon',
    loopDown: 'U',
    loopUp: 'I',
    jumpBack: 'J',
    jumpForward: 'K',
    eqReset: 'M',
    lowDown: 'M',
    lowUp: ',',
    midDown: '.',
    midUp: '/',
    highDown: '[',
    highUp: ']',
    volumeDown: 'H',
    volumeUp: 'Y',
    nudge: 'P',
    nudgeCode: 'KeyP',
  },
};

const PUNCTUATION_CODES: Readonly<Record<string, string>> = {
  ';': 'Semicolon',
  "'": 'Quote',
  ',': 'Comma',
  '.': 'Period',
  '/': 'Slash',
  '[': 'BracketLeft',
  ']': 'BracketRight',
  '\\': 'Backslash',
};

/** The physical key code of a single-key label; any other label comes back unchanged. */
export function keyCodeFor(label: string): string {
  if (label in PUNCTUATION_CODES) return PUNCTUATION_CODES[label];
  if (/^[A-Z]$/.test(label)) return `Key${label}`;
  if (/^[0-9]$/.test(label)) return `Digit${label}`;
  return label;
}

const MODIFIERS = '⇧⌃⌘⌥';

/** The key caps a label lights: its modifier symbols in order, then the rest of the label. */
export function keyCaps(label: string): string[] {
  if (label === '?') return ['⇧', '/'];
  const caps = [...label].filter((char) => MODIFIERS.includes(char));
  let start = 0;
  while (start < label.length && MODIFIERS.includes(label[start])) start += 1;
  const rest = label.slice(start);
  return rest ? [...caps, rest] : caps;
}

const CODE_LABELS: Readonly<Record<string, string>> = {
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  BracketLeft: '[',
  BracketRight: ']',
  Space: 'SPACE',
  Tab: 'TAB',
  Escape: 'ESC',
  ShiftLeft: '⇧',
  ShiftRight: '⇧',
  AltLeft: '⌥',
  AltRight: '⌥',
  MetaLeft: '⌘',
  MetaRight: '⌘',
  ControlLeft: '⌃',
  ControlRight: '⌃',
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
};

/** The guide keyboard's key cap for a physical key code, or null for keys it does not draw. */
export function keyLabelForCode(code: string): string | null {
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  return CODE_LABELS[code] ?? null;
}

export type DeckKeyAction =
  | Exclude<keyof DeckKeyMap, `${string}Code`>
  | 'barEarlier'
  | 'barLater'
  | 'jumpSmaller'
  | 'jumpLarger'
  | 'volumeMin'
  | 'volumeMax';

/** A deck action and the (physical key, Shift) pair that plays it. */
export interface DeckKeyBinding {
  action: DeckKeyAction;
  code: string;
  shift: boolean;
}

/** Every key-down a deck answers, as matched by physical code and Shift state. */
export function deckKeyBindings(keys: DeckKeyMap): DeckKeyBinding[] {
  const plain = (action: DeckKeyBinding['action'], label: string): DeckKeyBinding => ({
    action,
    code: keyCodeFor(label),
    shift: false,
  });
  const shifted = (action: DeckKeyBinding['action'], label: string): DeckKeyBinding => ({
    action,
    code: keyCodeFor(label),
    shift: true,
  });
  return [
    { action: 'cue', code: keys.cueCode, shift: false },
    { action: 'sync', code: keys.syncCode, shift: true },
    plain('play', keys.play),
    plain('loop', keys.loop),
    plain('loopDown', keys.loopDown),
    plain('loopUp', keys.loopUp),
    shifted('barEarlier', keys.loopDown),
    shifted('barLater', keys.loopUp),
    plain('jumpBack', keys.jumpBack),
    plain('jumpForward', keys.jumpForward),
    shifted('jumpSmaller', keys.jumpBack),
    shifted('jumpLarger', keys.jumpForward),
    shifted('eqReset', keys.eqReset),
    plain('lowDown', keys.lowDown),
    plain('lowUp', keys.lowUp),
    plain('midDown', keys.midDown),
    plain('midUp', keys.midUp),
    plain('highDown', keys.highDown),
    plain('highUp', keys.highUp),
    plain('volumeDown', keys.volumeDown),
    plain('volumeUp', keys.volumeUp),
    shifted('volumeMin', keys.volumeDown),
    shifted('volumeMax', keys.volumeUp),
    { action: 'nudge', code: keys.nudgeCode, shift: false },
  ];
}
