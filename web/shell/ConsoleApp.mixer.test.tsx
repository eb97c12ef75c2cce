import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import type { DeckProps } from '../decks/Deck';
import { EMPTY_SNAPSHOT, type DeckId, type DeckSnapshot } from '../decks/deckTypes';
import type { CrateBrowserProps } from '../library/CrateBrowser';
import { ConsoleApp } from './ConsoleApp';

// The decks stand in as probes that publish the snapshots a test gives them.
const probes = vi.hoisted(() => ({
  decks: {} as Partial<Record<DeckId, DeckProps>>,
  snapshots: {} as Partial<Record<DeckId, DeckSnapshot>>,
  browser: null as CrateBrowserProps | null,
}));

vi.mock('../decks/Deck', () => ({
  Deck(props: DeckProps) {
    probes.decks[props.id] = props;
    const { id, onScope } = props;
    useEffect(() => {
      const snapshot = probes.snapshots[id];
      if (snapshot) onScope(snapshot);
    }, [id, onScope]);
    return null;
  },
}));
vi.mock('../library/CrateBrowser', async (original) => {
  const real = await original<typeof import('../library/CrateBrowser')>();
  return {
    ...real,
    CrateBrowser(props: CrateBrowserProps) {
      probes.browser = props;
      return real.CrateBrowser(props);
    },
  };
});

const loaded = (playing: boolean): DeckSnapshot => ({
  ...EMPTY_SNAPSHOT,
  track: 'SOME TRACK',
  playing,
  analysis: { bpm: 124, downbeat: 0 },
});
const press = (key: string, code: string, options: KeyboardEventInit = {}) =>
  fireEvent.keyDown(window, { key, code, ...options });
const crossfader = () => screen.getByLabelText('Crossfader') as HTMLInputElement;
const openSettings = () => fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
const settings = () => within(screen.getByRole('dialog', { name: 'Settings' }));
const padNames = () =>
  [...document.querySelectorAll('.fx-pads button span')].map((pad) => pad.textContent);

beforeEach(() => {
  mockCommandChannel({ set_native_shortcuts_enabled: null });
  localStorage.clear();
  probes.snapshots = {};
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('quick-load target', () => {
  it('with A playing and B stopped: Space loads into B, A’s load button into A', () => {
    probes.snapshots = { A: loaded(true), B: loaded(false) };
    render(<ConsoleApp />);
    expect(probes.browser!.targetDeck).toBe('B'); // the default while the drawer is closed

    press(' ', 'Space');
    expect(probes.browser!.isActive).toBe(true);
    expect(probes.browser!.targetDeck).toBe('B');
    press(' ', 'Space');

    act(() => probes.decks.A!.onRequestLoad());
    expect(probes.browser!.targetDeck).toBe('A');
    // The request is used once: the next opening takes the default again.
    press(' ', 'Space');
    press(' ', 'Space');
    expect(probes.browser!.targetDeck).toBe('B');
  });

  it('fixes the target while the drawer stays open', () => {
    probes.snapshots = { A: loaded(false), B: loaded(false) };
    render(<ConsoleApp />);
    press(' ', 'Space');
    expect(probes.browser!.targetDeck).toBe('A');
    act(() => probes.decks.A!.onScope(loaded(true)));
    expect(probes.browser!.targetDeck).toBe('A');
    press(' ', 'Space');
    expect(probes.browser!.targetDeck).toBe('B');
  });
});

describe('settings menu in the console', () => {
  it('switches the theme, the crossfader and the effect keys, and a new start reads them back', () => {
    const { unmount } = render(<ConsoleApp />);
    openSettings();
    fireEvent.click(settings().getByRole('menuitemradio', { name: /Club/ }));
    expect(document.documentElement.dataset.theme).toBe('club');

    press('ArrowRight', 'ArrowRight');
    expect(crossfader().value).toBe('55');
    fireEvent.click(settings().getByRole('switch'));
    expect(crossfader().disabled).toBe(true);
    expect(crossfader().value).toBe('50');
    expect(crossfader().closest('label')!.className).toContain('off');
    expect(crossfader().closest('label')!.textContent).toContain('Crossfader off');
    press('ArrowRight', 'ArrowRight');

    fireEvent.click(settings().getAllByRole('radio')[2]);
    fireEvent.click(settings().getByRole('button', { name: /^Echo\d$/ }));
    expect(padNames()).toEqual(['FILTER', 'REVERB', 'ECHO', 'ROLL']);

    expect({ ...localStorage }).toMatchObject({
      'corvalane-theme': 'club',
      'corvalane-crossfader': 'off',
      'corvalane-fx-slots': '["filter","reverb","echo","roll"]',
    });
    unmount();

    render(<ConsoleApp />);
    expect(document.documentElement.dataset.theme).toBe('club');
    expect(crossfader().disabled).toBe(true);
    expect(padNames()).toEqual(['FILTER', 'REVERB', 'ECHO', 'ROLL']);
    openSettings();
    fireEvent.click(settings().getByRole('switch'));
    expect(crossfader().disabled).toBe(false);
    expect(localStorage.getItem('corvalane-crossfader')).toBe('on');
  });

  it('switching the crossfader back on restores the position held before', () => {
    render(<ConsoleApp />);
    press('ArrowLeft', 'ArrowLeft');
    press('ArrowLeft', 'ArrowLeft');
    openSettings();
    fireEvent.click(settings().getByRole('switch'));
    press('ArrowRight', 'ArrowRight', { shiftKey: true });
    fireEvent.click(settings().getByRole('switch'));
    expect(crossfader().value).toBe('40');
  });
});
