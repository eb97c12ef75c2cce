import { act, fireEvent, render, screen } from '@testing-library/react';
import { flushSync } from 'react-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from '../bridge/nativeControl';
import { EMPTY_SNAPSHOT, type DeckSnapshot } from '../decks/deckTypes';
import { ConsoleApp } from './ConsoleApp';
import { stageTwo, type GlobalKeyActions, type GlobalKeyState } from './globalKeys';

const fxText = () => document.querySelector('.fx-toggle b')!.textContent;
const drawerOpen = () => document.body.classList.contains('quick-load-open');
const crossfader = () => (screen.getByLabelText('Crossfader') as HTMLInputElement).value;
const press = (key: string, code: string, options: KeyboardEventInit = {}) =>
  fireEvent.keyDown(window, { key, code, ...options });
const native = (code: string, options: Partial<NativeControlDetail> = {}) =>
  act(() => {
    const detail: NativeControlDetail = {
      key: code,
      code,
      shift: false,
      phase: 'down',
      repeat: false,
      ...options,
    };
    window.dispatchEvent(new CustomEvent(NATIVE_CONTROL_EVENT, { detail }));
  });

beforeEach(() => {
  mockCommandChannel({ set_native_shortcuts_enabled: null });
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('console keys', () => {
  it('steps the FX target with Tab and back with Shift+Tab; Escape turns it off', () => {
    render(<ConsoleApp />);
    const seen = [fxText()];
    for (let i = 0; i < 4; i += 1) {
      press('Tab', 'Tab');
      seen.push(fxText());
    }
    expect(seen).toEqual(['Off', 'Deck A', 'Deck B', 'A + B', 'Off']);
    press('Tab', 'Tab', { shiftKey: true });
    expect(fxText()).toBe('A + B');
    press('Tab', 'Tab', { repeat: true });
    expect(fxText()).toBe('A + B');
    press('Escape', 'Escape');
    expect(fxText()).toBe('Off');
  });

  it('closes the drawer with Escape and leaves the effects on', () => {
    render(<ConsoleApp />);
    press('Tab', 'Tab');
    press(' ', 'Space');
    expect(drawerOpen()).toBe(true);
    press('Escape', 'Escape');
    expect(drawerOpen()).toBe(false);
    expect(fxText()).toBe('Deck A');
    press('Escape', 'Escape');
    expect(fxText()).toBe('Off');
  });

  it('decides stage two on the state from before the press, even when React renders between', () => {
    render(<ConsoleApp />);
    press('Tab', 'Tab');
    press(' ', 'Space');
    // A listener between the two stages forces React to render the first stage's changes.
    const renderNow = () => flushSync(() => undefined);
    document.addEventListener('keydown', renderNow);
    act(() => {
      document.body.dispatchEvent(
        new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }),
      );
    });
    document.removeEventListener('keydown', renderNow);
    expect([drawerOpen(), fxText()]).toEqual([false, 'Deck A']);
  });

  it('turns the live pane off first, then closes the drawer, never the effects', () => {
    render(<ConsoleApp />);
    press('Tab', 'Tab');
    press(' ', 'Space', { shiftKey: true });
    const pane = () => document.querySelector('.live-crate-pane')!.className;
    expect(pane()).toBe('live-crate-pane active');
    press('Escape', 'Escape');
    expect([pane(), drawerOpen(), fxText()]).toEqual(['live-crate-pane inactive', true, 'Deck A']);
    press('Escape', 'Escape');
    expect([drawerOpen(), fxText()]).toEqual([false, 'Deck A']);
  });

  it('with the drawer closed by Space but the live pane on, one Escape also turns the effects off', () => {
    render(<ConsoleApp />);
    press('Tab', 'Tab');
    press(' ', 'Space', { shiftKey: true });
    press(' ', 'Space');
    expect(drawerOpen()).toBe(false);
    press('Escape', 'Escape');
    expect(document.querySelector('.live-crate-pane')!.className).toBe('live-crate-pane inactive');
    expect(fxText()).toBe('Off');
  });

  it('toggles the guide with "?", keeps console keys off while it is open and closes on Escape', () => {
    render(<ConsoleApp />);
    press('?', 'Slash', { shiftKey: true });
    expect(screen.getByRole('dialog', { name: 'Keyboard guide' })).toBeTruthy();
    press('Tab', 'Tab');
    press(' ', 'Space');
    expect([fxText(), drawerOpen()]).toEqual(['Off', false]);
    press('Escape', 'Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('takes native keys by the same road: arrows move the crossfader, digits hold pads', () => {
    render(<ConsoleApp />);
    native('ArrowRight');
    native('ArrowRight', { repeat: true });
    expect(crossfader()).toBe('60');
    native('ArrowLeft', { shift: true });
    expect(crossfader()).toBe('0');
    press('Tab', 'Tab');
    native('Digit1');
    const pad1 = screen.getAllByRole('button').find((b) => b.title.includes('Shift + 1'))!;
    expect(pad1.className).toBe('active');
    native('Digit1', { phase: 'up' });
    expect(pad1.className).toBe('');
    native('Digit2', { shift: true });
    const pad2 = screen.getAllByRole('button').find((b) => b.title.includes('Shift + 2'))!;
    expect(pad2.textContent).toContain('ON');
    native('KeyQ');
    expect(document.querySelector('.mixer-strip')!.className).toContain('jog-active');
  });

  it('blocks the crossfader keys when the stored switch is off', () => {
    localStorage.setItem('corvalane-crossfader', 'off');
    render(<ConsoleApp />);
    native('ArrowRight');
    press('ArrowLeft', 'ArrowLeft', { shiftKey: true });
    expect(crossfader()).toBe('50');
    expect((screen.getByLabelText('Crossfader') as HTMLInputElement).disabled).toBe(true);
  });
});

describe('tempo keys', () => {
  const analysed = (bpm: number, over: Partial<DeckSnapshot> = {}): DeckSnapshot => ({
    ...EMPTY_SNAPSHOT,
    track: 't.mp3',
    analysis: { bpm, downbeat: 0 },
    ...over,
  });
  const state = (
    a: DeckSnapshot,
    b: DeckSnapshot,
    over: Partial<GlobalKeyState> = {},
  ): GlobalKeyState => ({
    view: 'performance',
    quickLoadOpen: false,
    liveActive: false,
    helpOpen: false,
    fxTarget: null,
    crossfaderOn: true,
    nudgingDeck: null,
    snapshotA: a,
    snapshotB: b,
    ...over,
  });
  const keyPress = (key: string, code: string, shiftKey = true) => ({
    key,
    code,
    shiftKey,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    repeat: false,
    target: window,
    preventDefault: vi.fn(),
    stopPropagation: vi.fn(),
  });
  const actions = () => ({ setDeckBpm: vi.fn(), jog: vi.fn() }) as unknown as GlobalKeyActions;

  it.each([
    ['ArrowUp', 'ArrowUp', 124.1],
    ['ArrowDown', 'ArrowDown', 123.9],
    [')', 'Digit0', 124],
  ])('Shift+%s asks for %s on the playing analysed deck', (key, code, bpm) => {
    const act = actions();
    stageTwo(keyPress(key, code), state(analysed(124, { playing: true }), analysed(128)), act);
    expect(act.setDeckBpm).toHaveBeenCalledWith('A', bpm);
  });

  it('rounds the stepped tempo to one decimal from the tempo as heard', () => {
    const act = actions();
    stageTwo(
      keyPress('ArrowUp', 'ArrowUp'),
      state(EMPTY_SNAPSHOT, analysed(120, { rate: 1.0504 })),
      act,
    );
    expect(act.setDeckBpm).toHaveBeenCalledWith('B', 126.1);
  });

  it('jogs instead when no deck is analysed and nudge mode is on', () => {
    const act = actions();
    stageTwo(
      keyPress('ArrowUp', 'ArrowUp'),
      state(EMPTY_SNAPSHOT, EMPTY_SNAPSHOT, { nudgingDeck: 'B' }),
      act,
    );
    expect(act.setDeckBpm).not.toHaveBeenCalled();
    expect(act.jog).toHaveBeenCalledWith('B', 1);
  });
});
