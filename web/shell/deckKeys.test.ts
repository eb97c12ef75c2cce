import { describe, expect, it } from 'vitest';
import { DECK_KEYS, deckKeyBindings, keyCaps, keyCodeFor, keyLabelForCode } from './deckKeys';
import { shownLabel } from './platform';

describe('keyCodeFor', () => {
  it.each([
    [';', 'Semicolon'],
    ["'", 'Quote'],
    [',', 'Comma'],
    ['.', 'Period'],
    ['/', 'Slash'],
    ['[', 'BracketLeft'],
    [']', 'BracketRight'],
    ['\\', 'Backslash'],
    ['E', 'KeyE'],
    ['Z', 'KeyZ'],
    ['4', 'Digit4'],
    ['0', 'Digit0'],
    // Only single keys translate: combinations, names, lower case and empty text pass through.
    ['⇧A', '⇧A'],
    ['SPACE', 'SPACE'],
    ['e', 'e'],
    ['AB', 'AB'],
    ['', ''],
    ['é', 'é'],
  ])('%j gives %j', (label, code) => {
    expect(keyCodeFor(label)).toBe(code);
  });
});

describe('keyCaps', () => {
  it.each([
    ['?', ['⇧', '/']],
    ['⇧A', ['⇧', 'A']],
    ['⌘K', ['⌘', 'K']],
    ['⇧SPACE', ['⇧', 'SPACE']],
    ['⇧1–4', ['⇧', '1–4']],
    ['⌥', ['⌥']],
    ['ESC', ['ESC']],
    ['⌃⌥X', ['⌃', '⌥', 'X']],
    ['A⇧', ['⇧', 'A⇧']],
    ['', []],
  ])('%j gives %j', (label, caps) => {
    expect(keyCaps(label)).toEqual(caps);
  });
});

describe('keyLabelForCode', () => {
  it.each([
    ['KeyQ', 'Q'],
    ['Digit7', '7'],
    ['Semicolon', ';'],
    ['Quote', "'"],
    ['Comma', ','],
    ['Period', '.'],
    ['Slash', '/'],
    ['BracketLeft', '['],
    ['BracketRight', ']'],
    ['Space', 'SPACE'],
    ['Tab', 'TAB'],
    ['Escape', 'ESC'],
    ['ShiftLeft', '⇧'],
    ['ShiftRight', '⇧'],
    ['AltLeft', '⌥'],
    ['AltRight', '⌥'],
    ['MetaLeft', '⌘'],
    ['MetaRight', '⌘'],
    ['ControlLeft', '⌃'],
    ['ControlRight', '⌃'],
    ['ArrowLeft', '←'],
    ['ArrowRight', '→'],
    ['ArrowUp', '↑'],
    ['ArrowDown', '↓'],
    ['Backslash', null],
    ['Minus', null],
    ['Enter', null],
    ['Backspace', null],
    ['Numpad1', null],
    ['F5', null],
    ['', null],
  ])('%j gives %j', (code, label) => {
    expect(keyLabelForCode(code)).toBe(label);
  });
});

describe('DECK_KEYS', () => {
  const pair = (binding: { code: string; shift: boolean }) =>
    `${binding.code}${binding.shift ? '+shift' : ''}`;

  it('matches every key by a physical code, with no (code, shift) pair used twice', () => {
    const all = [...deckKeyBindings(DECK_KEYS.A), ...deckKeyBindings(DECK_KEYS.B)];
    for (const binding of all) expect(binding.code).toMatch(/^(Key[A-Z]|[A-Z][a-z]+[A-Za-z]*)$/);
    const pairs = all.map(pair);
    expect(new Set(pairs).size).toBe(pairs.length);
  });

  it('gives each deck sixteen physical keys and shares none between the decks', () => {
    const codes = (deck: 'A' | 'B') => new Set(deckKeyBindings(DECK_KEYS[deck]).map((b) => b.code));
    expect(codes('A').size).toBe(16);
    expect(codes('B').size).toBe(16);
    expect([...codes('A')].filter((code) => codes('B').has(code))).toEqual([]);
  });

  it('puts sync on Shift + cue and the equaliser reset on Shift + low cut', () => {
    for (const keys of [DECK_KEYS.A, DECK_KEYS.B]) {
      const bindings = deckKeyBindings(keys);
      const find = (action: string) => bindings.find((b) => b.action === action)!;
      expect(pair(find('sync'))).toBe(`${pair(find('cue'))}+shift`);
      expect(pair(find('eqReset'))).toBe(`${pair(find('lowDown'))}+shift`);
      expect(keys.sync).toBe(`⇧${keys.cue}`);
    }
  });

  it('leaves deck B mid boost and high keys with Shift free for the guide and the scenes', () => {
    const shifted = deckKeyBindings(DECK_KEYS.B)
      .filter((b) => b.shift)
      .map((b) => b.code);
    expect(shifted).not.toContain('Slash');
    expect(shifted).not.toContain('BracketLeft');
    expect(shifted).not.toContain('BracketRight');
  });
});

describe('shownLabel off the Mac', () => {
  it.each([
    ['⌘K', 'Ctrl+K'],
    ['⌘/', 'Ctrl+/'],
    ['⌘', 'Ctrl'],
    ['⌥', 'Alt'],
    ['⌃', 'Super'],
    ['⇧A', 'Shift+A'],
    ['⇧', 'Shift'],
    ['⇧⌫', 'Shift+⌫'],
    ['⌃⌥X', 'Super+Alt+X'],
    ['Tab; ⇧Tab steps back', 'Tab; Shift+Tab steps back'],
    ['Hold ⇧ to cut', 'Hold Shift to cut'],
    ['⇧ + 1 keeps it on', 'Shift + 1 keeps it on'],
    ['⇧-click to halve (⇧D/⇧F)', 'Shift-click to halve (Shift+D/Shift+F)'],
    ['A', 'A'],
  ])('%j reads %j', (label, shown) => {
    expect(shownLabel(label)).toBe(shown);
  });
});
