import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { PreviewItem } from '../bridge/types';
import { ACTIVE_CRATE_KEY } from '../library/useCrateListing';
import { ONLINE_SEARCH_FOCUS_EVENT, TRACK_QUEUED_EVENT } from './importEvents';
import { OnlineSearch } from './OnlineSearch';

const item = (id: string, title: string, duration: number | null = 200): PreviewItem => ({
  id,
  title,
  url: `https://www.youtube.com/watch?v=${id}`,
  duration,
  already_imported: false,
});
const KICKS = [item('k1', 'Kick One', 212), item('k2', '<b>Kick</b> Two', null)];

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const field = () => screen.getByRole<HTMLInputElement>('searchbox');
const status = () => document.querySelector('.online-searchbar small')?.textContent;
const rows = () =>
  [...document.querySelectorAll('.online-results > button')].map((row) => row.textContent);
const press = async (
  key: string,
  options: KeyboardEventInit = {},
  target: Window | Element = window,
) => {
  fireEvent.keyDown(target, { key, ...options });
  await settle();
};

async function searchFor(text: string) {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.submit(field().closest('form')!);
  await settle();
}

let channel: CommandChannel;
let onClose: () => void;
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(ACTIVE_CRATE_KEY, 'House');
  channel = mockCommandChannel({ search_online: KICKS, start_import: 1700000000001 });
  onClose = vi.fn();
  // The pane focuses its field on the next frame: here, at once.
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((step) => {
    step(0);
    return 0;
  });
});

const show = () => render(<OnlineSearch active onClose={onClose} />);

describe('OnlineSearch', () => {
  it('lists results as text, numbered, with "—:—" for a missing duration', async () => {
    show();
    expect(screen.getByText('YOUTUBE → HOUSE')).toBeTruthy();
    expect(field().getAttribute('placeholder')).toBe('SEARCH YOUTUBE · SAVES TO HOUSE');
    await searchFor('  kick ');
    expect(channel.argsOf('search_online')).toEqual([{ query: 'kick' }]);
    expect(rows()).toEqual(['01Kick One03:32YOUTUBE', '02<b>Kick</b> Two—:—YOUTUBE']);
    expect(document.querySelector('.online-results b')?.children.length).toBe(0);
    expect(status()).toBe('2 RESULTS');
    expect(document.activeElement).not.toBe(field());
  });

  it('uses only the answer of the latest search', async () => {
    const answers: ((items: PreviewItem[]) => void)[] = [];
    channel.answer('search_online', () => new Promise((resolve) => answers.push(resolve)));
    show();
    await searchFor('kick');
    await searchFor('bass');
    expect(status()).toBe('SEARCHING');
    answers[1]([item('b1', 'Bass Line')]);
    await settle();
    answers[0](KICKS);
    await settle();
    expect(rows()).toEqual(['01Bass Line03:20YOUTUBE']);
    expect(status()).toBe('1 RESULTS');
  });

  it('adds 01 with Enter, and 02 after ArrowDown', async () => {
    const queued = vi.fn();
    window.addEventListener(TRACK_QUEUED_EVENT, (event) => queued((event as CustomEvent).detail));
    show();
    await searchFor('kick');
    await press('Enter');
    await settle();
    await press('ArrowDown');
    await press('Enter');
    await settle();
    const sent = channel.argsOf('start_import');
    expect(sent.map((args) => (args.items as PreviewItem[])[0].id)).toEqual(['k1', 'k2']);
    expect(sent[0]).toEqual({
      sourceUrl: KICKS[0].url,
      title: 'Kick One',
      crateName: 'House',
      items: [KICKS[0]],
    });
    expect(queued).toHaveBeenCalledWith({ id: 1700000000001, crate: 'House', title: 'Kick One' });
    expect(status()).toBe('QUEUED IN HOUSE');
    expect(onClose).toHaveBeenCalledTimes(2);
    // A held Enter adds nothing more.
    await press('Enter', { repeat: true });
    expect(channel.argsOf('start_import')).toHaveLength(2);
  });

  it('guards: too short a query, no result, no crate, and the native refusal', async () => {
    show();
    await searchFor('k');
    expect(status()).toBe('TYPE AT LEAST 2 CHARACTERS');
    expect(channel.argsOf('search_online')).toHaveLength(0);
    await press('Enter');
    expect(status()).toBe('SELECT A RESULT');
    localStorage.removeItem(ACTIVE_CRATE_KEY);
    await press('Enter');
    expect(status()).toBe('SELECT A CRATE FIRST');

    localStorage.setItem(ACTIVE_CRATE_KEY, 'House');
    channel.answer('start_import', refuse('Error: This import is already queued for this crate'));
    await searchFor('kick');
    await press('Enter');
    await settle();
    expect(status()).toBe('This import is already queued for this crate');
    expect(onClose).not.toHaveBeenCalled();

    channel.answer('search_online', refuse('Error:  Could not start online search: No such file'));
    await searchFor('kick');
    expect(status()).toBe('Could not start online search: No such file');
  });

  it('moves the selection with the arrows, leaves with Escape, and takes the focus on request', async () => {
    show();
    await searchFor('kick');
    field().focus();
    await press('ArrowDown', {}, field());
    expect(document.querySelector('.online-results > button.active')?.textContent).toContain('Two');
    expect(document.activeElement).not.toBe(field());
    await press('ArrowUp');
    expect(document.querySelector('.online-results > button.active')?.textContent).toContain('One');
    await press('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);

    fireEvent.change(field(), { target: { value: 'deep house' } });
    field().blur();
    act(() => void window.dispatchEvent(new Event(ONLINE_SEARCH_FOCUS_EVENT)));
    expect(document.activeElement).toBe(field());
    expect(field().selectionStart).toBe(0);
    expect(field().selectionEnd).toBe('deep house'.length);
  });
});
