import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { DeckEngine } from '../decks/DeckEngine';
import { fillStorage } from '../storage/fillStorage';
import { resetPageStorage } from '../storage/pageStorage';
import { ConsoleApp } from './ConsoleApp';

const broken = vi.hoisted(() => ({ panels: new Set<string>() }));

// A panel made to fail while it draws, as damaged data once made them.
vi.mock('./MixerStrip', async (original) => {
  const actual = await original<typeof import('./MixerStrip')>();
  return {
    ...actual,
    MixerStrip: (props: Parameters<typeof actual.MixerStrip>[0]) => {
      if (broken.panels.has('mixer')) throw new Error('mixer broke');
      return actual.MixerStrip(props);
    },
  };
});
vi.mock('../decks/DeckPanel', async (original) => {
  const actual = await original<typeof import('../decks/DeckPanel')>();
  return {
    ...actual,
    DeckHead: (props: Parameters<typeof actual.DeckHead>[0]) => {
      if (broken.panels.has(`deck ${props.id}`)) throw new Error('deck face broke');
      return actual.DeckHead(props);
    },
  };
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));
const press = (code: string, key = code) =>
  act(() => void fireEvent.keyDown(window, { code, key, bubbles: true }));
const header = () => document.querySelector('header');
const alerts = () => screen.queryAllByRole('alert').map((line) => line.textContent);

let dispose: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  dispose = vi.spyOn(DeckEngine.prototype, 'dispose');
  broken.panels.clear();
});
afterEach(() => {
  localStorage.clear();
  resetPageStorage();
  vi.restoreAllMocks();
});

function consoleWith(answers: Record<string, unknown> = {}) {
  mockCommandChannel({
    set_native_shortcuts_enabled: null,
    library_stamp: 1,
    list_crates: [
      { name: 'House', tracks: ['a.mp3', 'b.mp3'] },
      { name: 'Techno', tracks: ['c.mp3'] },
    ],
    import_jobs: [],
    ...answers,
  });
  return render(<ConsoleApp />);
}

describe('the console with its storage full', () => {
  it('keeps drawing and keeps its decks through library keys and crate switches', async () => {
    fillStorage();
    consoleWith();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'LIBRARY' }));
    await settle();
    for (const code of ['ArrowDown', 'ArrowRight', 'ArrowLeft', 'ArrowDown']) await press(code);
    await settle();

    expect(header()).not.toBeNull();
    expect(document.querySelector('.crate-list > button.active')?.getAttribute('data-track')).toBe(
      'b.mp3',
    );
    expect(alerts()).toEqual([]);
    expect(dispose).not.toHaveBeenCalled();
  });
});

describe('a damaged starter manifest', () => {
  it.each([
    ['without crates', { version: 1 }],
    ['with a crate without tracks or zip', { crates: [{ id: 'house', name: 'Starter · House' }] }],
  ])('leaves the add-music menu without its starter section: %s', async (_, manifest) => {
    consoleWith({ starter_crates_manifest: manifest });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /ADD MUSIC/ }));
    await settle();
    expect(screen.getByRole('menu')).toBeTruthy();
    expect(screen.queryByText('Free starter crates')).toBeNull();
    expect(alerts()).toEqual([]);
    expect(dispose).not.toHaveBeenCalled();
  });
});

describe('a panel that fails to draw', () => {
  it.each([
    ['mixer', 'MIXER STOPPED DRAWING: mixer broke'],
    ['deck A', 'DECK A STOPPED DRAWING: deck face broke'],
  ])(
    'shows one line in the %s panel, keeps the decks and their keys, and reloads',
    async (panel, line) => {
      const playKey = vi.spyOn(DeckEngine.prototype, 'playKey');
      consoleWith();
      await settle();
      broken.panels.add(panel);
      await press('KeyQ', 'q'); // any change draws the panel again
      fireEvent.click(screen.getByRole('button', { name: 'LIBRARY' }));
      fireEvent.click(screen.getByRole('button', { name: 'MIX' }));
      await settle();

      expect(alerts()).toEqual([`${line}RELOAD`]);
      expect(header()).not.toBeNull();
      await press('KeyS', 's');
      expect(playKey).toHaveBeenCalled();
      expect(dispose).not.toHaveBeenCalled();

      broken.panels.clear();
      fireEvent.click(screen.getByRole('button', { name: 'RELOAD' }));
      expect(alerts()).toEqual([]);
    },
  );
});
