import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_FX_SLOTS, type FxSlots } from '../decks/fxSlots';
import { SettingsMenu } from './SettingsMenu';
import type { ThemeId } from './themes';

/** The menu with the console root's part played by local state; every report recorded. */
function renderMenu(initial: { slots?: FxSlots; crossfader?: boolean } = {}) {
  const reports = { slots: [] as FxSlots[], themes: [] as ThemeId[], crossfader: [] as boolean[] };
  function Host() {
    const [slots, setSlots] = useState<FxSlots>(initial.slots ?? [...DEFAULT_FX_SLOTS]);
    const [theme, setTheme] = useState<ThemeId>('original');
    const [crossfader, setCrossfader] = useState(initial.crossfader ?? true);
    return (
      <>
        <SettingsMenu
          theme={theme}
          onTheme={(id) => {
            reports.themes.push(id);
            setTheme(id);
          }}
          crossfader={crossfader}
          onCrossfader={(on) => {
            reports.crossfader.push(on);
            setCrossfader(on);
          }}
          fxSlots={slots}
          onFxSlots={(next) => {
            reports.slots.push(next);
            setSlots(next);
          }}
        />
        <button type="button">Deck play</button>
      </>
    );
  }
  render(<Host />);
  return reports;
}

const settingsButton = () => screen.getByRole('button', { name: 'Settings' });
const panel = () => screen.queryByRole('dialog', { name: 'Settings' });
const open = () => fireEvent.click(settingsButton());
const slotKeys = () =>
  screen.getAllByRole('radio').map((key) => key.querySelector('span')!.textContent);
const paletteButton = (name: string) =>
  screen.getByRole('button', { name: new RegExp(`^${name}\\d?$`) });
const resetButton = () => screen.queryByRole('button', { name: 'Reset' });

describe('SettingsMenu', () => {
  it('puts the chosen effect on the selected key and swaps a kind already on another key', () => {
    const reports = renderMenu();
    open();
    fireEvent.click(screen.getAllByRole('radio')[2]);
    expect(screen.getByLabelText('Effect for key 3')).not.toBeNull();
    fireEvent.click(paletteButton('Echo'));
    expect(reports.slots.at(-1)).toEqual(['filter', 'reverb', 'echo', 'roll']);
    expect(slotKeys()).toEqual(['Filter', 'Reverb', 'Echo', 'Roll']);

    // The kind already on the selected key: nothing changes, the four are still reported.
    fireEvent.click(paletteButton('Echo'));
    expect(reports.slots.at(-1)).toEqual(['filter', 'reverb', 'echo', 'roll']);
    // A kind on no key replaces the selected one.
    fireEvent.click(paletteButton('Gate'));
    expect(reports.slots.at(-1)).toEqual(['filter', 'reverb', 'gate', 'roll']);
    expect(panel()).not.toBeNull();
  });

  it('marks every kind on a key with its number, the selected key’s as current', () => {
    renderMenu();
    open();
    fireEvent.click(screen.getAllByRole('radio')[1]);
    const marks = Object.fromEntries(
      ['Filter', 'Echo', 'Reverb', 'Roll', 'Spiral'].map((name) => {
        const button = paletteButton(name);
        return [
          name,
          `${button.className} ${button.getAttribute('aria-pressed')} ${button.querySelector('i')?.textContent ?? '-'}`,
        ];
      }),
    );
    expect(marks).toEqual({
      Filter: 'assigned false 1',
      Echo: 'current true 2',
      Reverb: 'assigned false 3',
      Roll: 'assigned false 4',
      Spiral: ' false -',
    });
  });

  it('offers Reset only while the slots differ from the defaults; Reset keeps the selected key', () => {
    const reports = renderMenu();
    open();
    expect(resetButton()).toBeNull();
    fireEvent.click(screen.getAllByRole('radio')[3]);
    fireEvent.click(paletteButton('Noise'));
    expect(slotKeys()).toEqual(['Filter', 'Echo', 'Reverb', 'Noise']);

    fireEvent.click(resetButton()!);
    expect(reports.slots.at(-1)).toEqual(['filter', 'echo', 'reverb', 'roll']);
    expect(reports.slots.at(-1)).not.toBe(DEFAULT_FX_SLOTS);
    expect(resetButton()).toBeNull();
    expect(screen.getAllByRole('radio')[3].getAttribute('aria-checked')).toBe('true');
    expect(panel()).not.toBeNull();
  });

  it('closes on a press outside it, which still acts where it lands', () => {
    renderMenu();
    const deckButton = screen.getByRole('button', { name: 'Deck play' });
    const clicked = vi.fn();
    deckButton.addEventListener('click', clicked);
    open();

    // Presses inside the panel or on its own button keep it open.
    fireEvent.pointerDown(screen.getAllByRole('radio')[1]);
    fireEvent.click(screen.getAllByRole('radio')[1]);
    fireEvent.pointerDown(panel()!);
    fireEvent.pointerDown(settingsButton().querySelector('svg')!);
    expect(panel()).not.toBeNull();

    const press = fireEvent.pointerDown(deckButton);
    fireEvent.click(deckButton);
    expect(press).toBe(true); // not cancelled
    expect(clicked).toHaveBeenCalledOnce();
    expect(panel()).toBeNull();
    // Closing keeps the selected key for the next opening.
    open();
    expect(screen.getAllByRole('radio')[1].getAttribute('aria-checked')).toBe('true');
  });

  it('closes on Escape and lets the console keys see it; the button toggles', () => {
    renderMenu();
    const escapes = vi.fn();
    window.addEventListener('keydown', escapes);
    open();
    expect(settingsButton().getAttribute('aria-expanded')).toBe('true');
    const key = fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    window.removeEventListener('keydown', escapes);
    expect(key).toBe(true);
    expect(escapes).toHaveBeenCalledOnce();
    expect(panel()).toBeNull();
    open();
    open();
    expect(panel()).toBeNull();
    expect(settingsButton().getAttribute('aria-expanded')).toBe('false');
  });

  it('describes the hovered effect, and the selected key’s once the pointer leaves', () => {
    renderMenu();
    open();
    const description = () => document.querySelector('.fx-describe')!.textContent;
    expect(description()).toBe('Filter High-pass sweep that thins the track out, for build-ups.');
    fireEvent.pointerEnter(paletteButton('Roll'));
    expect(description()).toBe('Roll Repeats the quarter-beat you pressed on. Plays alone.');
    fireEvent.pointerLeave(document.querySelector('.fx-palette')!);
    expect(description()).toContain('Filter');
  });

  it('switches the crossfader and the theme and stays open', () => {
    const reports = renderMenu();
    open();
    const crossfader = screen.getByRole('switch');
    expect(crossfader.closest('label')!.textContent).toContain('Blend the decks');
    fireEvent.click(crossfader);
    expect(reports.crossfader).toEqual([false]);
    expect(crossfader.closest('label')!.textContent).toContain(
      'Off: each deck plays at its own volume fader.',
    );

    fireEvent.click(screen.getByRole('menuitemradio', { name: /Volt/ }));
    expect(reports.themes).toEqual(['volt']);
    expect(screen.getByRole('menuitemradio', { name: /Volt/ }).className).toBe('active');
    expect(panel()).not.toBeNull();
  });

  it('keeps the focus where it was when a key or an effect is pressed', () => {
    renderMenu();
    open();
    const events = [screen.getAllByRole('radio')[0], paletteButton('Echo')].map((button) =>
      fireEvent.pointerDown(button),
    );
    expect(events).toEqual([false, false]);
  });
});
