import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { CrateInfo } from '../bridge/types';
import type { DeckId } from '../decks/deckTypes';
import { CrateBrowser, type CrateBrowserProps } from './CrateBrowser';
import { SCAN_WAIT_MS } from './useBackgroundKeyScan';
import { ACTIVE_CRATE_KEY, activeTrackKey, STAMP_POLL_MS } from './useCrateListing';

// Key detection and loudness have tests of their own; here they answer at once.
vi.mock('../analysis/keyDetection', () => ({ detectKey: vi.fn(async () => '5A') }));
vi.mock('../analysis/loudness', () => ({ trackLoudness: vi.fn(async () => -9) }));

const HOUSE: CrateInfo = { name: 'House', tracks: ['b.mp3', 'a.wav', 'c.flac'] };
const TECHNO: CrateInfo = { name: 'Techno', tracks: ['x.mp3'] };

/** Settles the page's promises and moves the fake clock on by `ms`. */
const advance = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

function props(overrides: Partial<CrateBrowserProps> = {}): CrateBrowserProps {
  return {
    isActive: true,
    context: null,
    deckPlaying: { A: false, B: false },
    deckTracks: {},
    onLoad: vi.fn(),
    onSelectLive: vi.fn(),
    navigationArea: 'tracks',
    onNavigationAreaChange: vi.fn(),
    emptyLibrary: () => <p>EMPTY LIBRARY</p>,
    ...overrides,
  };
}

async function show(overrides: Partial<CrateBrowserProps> = {}) {
  const shown = props(overrides);
  const view = render(<CrateBrowser {...shown} />);
  await advance();
  return { ...view, props: shown };
}

const statusLine = () => document.querySelector('.crate-status')?.textContent ?? null;
const rowNames = () =>
  [...document.querySelectorAll('.crate-list > button')].map((row) =>
    row.getAttribute('data-track'),
  );
const selectedRow = () =>
  document.querySelector('.crate-list > button.active')?.getAttribute('data-track');
const activeTab = () =>
  document.querySelector('.crate-tabs > button.active')?.getAttribute('data-crate');
const press = (key: string, options: KeyboardEventInit = {}, target: Window | Element = window) =>
  act(() => void fireEvent.keyDown(target, { key, ...options }));

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  // jsdom draws no canvas; the art is tested on its own.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  localStorage.clear();
  channel = mockCommandChannel({
    library_stamp: 1,
    list_crates: [HOUSE, TECHNO],
    read_track: new Uint8Array([1, 2, 3]).buffer,
  });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('listing and the change stamp', () => {
  it('lists again at every poll while the stamp cannot be read', async () => {
    channel.answer('library_stamp', refuse('Music directory is unavailable'));
    await show();
    expect(channel.argsOf('list_crates')).toHaveLength(1);
    await advance(3 * STAMP_POLL_MS);
    expect(channel.argsOf('list_crates')).toHaveLength(4);
    // A failed stamp is never shown.
    expect(statusLine()).toBeNull();
  });

  it('shows LIBRARY OFFLINE after a failed listing until the stamp changes', async () => {
    channel.answer('list_crates', refuse('Permission denied'));
    await show();
    expect(statusLine()).toBe('LIBRARY OFFLINE');
    // The disk is back, but nothing on it changed: no new listing.
    channel.answer('list_crates', [HOUSE]);
    await advance(2 * STAMP_POLL_MS);
    expect(channel.argsOf('list_crates')).toHaveLength(1);
    expect(statusLine()).toBe('LIBRARY OFFLINE');
    channel.answer('library_stamp', 2);
    await advance(STAMP_POLL_MS);
    expect(statusLine()).toBeNull();
    expect(activeTab()).toBe('House');
  });

  it('offers the starter kit for an empty library, once the first listing ended', async () => {
    let answer: (crates: CrateInfo[]) => void = () => undefined;
    channel.answer('list_crates', () => new Promise((resolve) => (answer = resolve)));
    await show();
    expect(screen.queryByText('EMPTY LIBRARY')).toBeNull();
    answer([]);
    await advance();
    expect(screen.getByText('EMPTY LIBRARY')).toBeTruthy();
  });

  it('restores the stored crate and track once, and keeps remembering the selection', async () => {
    localStorage.setItem(ACTIVE_CRATE_KEY, 'House');
    localStorage.setItem(activeTrackKey('House'), 'a.wav');
    await show();
    expect([activeTab(), selectedRow()]).toEqual(['House', 'a.wav']);
    press('ArrowRight');
    expect(localStorage.getItem(ACTIVE_CRATE_KEY)).toBe('Techno');
    expect(localStorage.getItem(activeTrackKey('Techno'))).toBe('x.mp3');
  });

  it('leaves the first crate active when the stored one is gone, and does not look again', async () => {
    localStorage.setItem(ACTIVE_CRATE_KEY, 'Gone');
    channel.answer('list_crates', [TECHNO, HOUSE]);
    await show();
    expect(activeTab()).toBe('Techno');
    localStorage.setItem(ACTIVE_CRATE_KEY, 'House');
    channel.answer('library_stamp', 2);
    await advance(STAMP_POLL_MS);
    expect(activeTab()).toBe('Techno');
  });
});

describe('rows', () => {
  it('searches file names with their extension, and draws names as text only', async () => {
    const hostile = '<img src=x onerror="window.hacked=1">.mp3';
    channel.answer('list_crates', [
      { name: '<b>Crate</b>', tracks: ['Song.MP3', 'a.wav', hostile] },
    ]);
    await show();
    expect(document.querySelector('.crate-tabs b')!.textContent).toBe('<b>Crate</b>');
    expect(document.querySelector('.crate-list img')).toBeNull();
    expect(screen.getByText('<img src=x onerror="window.hacked=1">')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Filter tracks'), { target: { value: 'mp3' } });
    expect(rowNames()).toEqual(['Song.MP3', hostile]);
  });

  it('shows stored tempo and key, and sorts by tempo with missing ones last', async () => {
    localStorage.setItem('corvalane-track-bpm:c.flac', '124');
    localStorage.setItem('corvalane-track-key:c.flac', '8A');
    await show();
    const row = document.querySelector('[data-track="c.flac"] .track-meta')!;
    expect(row.textContent).toBe('8A124.0 BPM');
    fireEvent.click(screen.getByRole('button', { name: 'BPM' }));
    expect(rowNames()).toEqual(['c.flac', 'a.wav', 'b.mp3']);
    expect(document.querySelector('[data-track="b.mp3"] .track-meta')!.textContent).toBe('—— BPM');
  });

  it('highlights the track that loads when the crate shrank under the selection', async () => {
    await show();
    press('ArrowDown');
    press('ArrowDown');
    expect(selectedRow()).toBe('c.flac');
    channel.answer('list_crates', [{ name: 'House', tracks: ['b.mp3'] }, TECHNO]);
    channel.answer('library_stamp', 2);
    await advance(STAMP_POLL_MS);
    expect(selectedRow()).toBe('b.mp3');
    expect(document.querySelector('.crate-load b')!.textContent).toBe('b');
  });

  it('ArrowRight on the last crate stays there, but clears the search and selects the first row', async () => {
    await show();
    press('ArrowRight');
    fireEvent.change(screen.getByLabelText('Filter tracks'), { target: { value: 'zzz' } });
    press('ArrowRight');
    expect([activeTab(), selectedRow()]).toEqual(['Techno', 'x.mp3']);
    expect((screen.getByLabelText('Filter tracks') as HTMLInputElement).value).toBe('');
  });
});

describe('loading a deck', () => {
  it('loads the selected track with its bytes, name and crate, and says so', async () => {
    const { props: shown } = await show();
    press('ArrowDown');
    press('2');
    await advance();
    expect(channel.argsOf('read_track')).toEqual([{ crateName: 'House', track: 'a.wav' }]);
    const [deck, file, source] = (shown.onLoad as ReturnType<typeof vi.fn>).mock.calls[0];
    expect([deck, file.name, file.type, file.lastModified, file.size, source]).toEqual([
      'B',
      'a.wav',
      'audio/mpeg',
      0,
      3,
      { crateName: 'House', track: 'a.wav' },
    ]);
  });

  it('loads once for a held key', async () => {
    const { props: shown } = await show();
    press('1');
    for (let i = 0; i < 5; i++) press('1', { repeat: true });
    await advance();
    expect(channel.argsOf('read_track')).toHaveLength(1);
    expect(shown.onLoad).toHaveBeenCalledTimes(1);
  });

  it('never loads into a playing deck, also when it starts while the track is read', async () => {
    const playing = (deckPlaying: Record<DeckId, boolean>) => props({ deckPlaying, onLoad });
    const onLoad = vi.fn();
    const { rerender } = render(<CrateBrowser {...playing({ A: true, B: false })} />);
    await advance();
    press('1');
    await advance();
    expect(channel.argsOf('read_track')).toHaveLength(0);
    expect((screen.getByRole('button', { name: /A ON AIR/ }) as HTMLButtonElement).disabled).toBe(
      true,
    );

    let read: (bytes: ArrayBuffer) => void = () => undefined;
    channel.answer('read_track', () => new Promise((resolve) => (read = resolve)));
    press('2');
    await advance();
    rerender(<CrateBrowser {...playing({ A: true, B: true })} />);
    read(new ArrayBuffer(4));
    await advance();
    expect(channel.argsOf('read_track')).toHaveLength(1);
    expect(onLoad).not.toHaveBeenCalled();
  });

  it('shows what failed when the track cannot be read', async () => {
    channel.answer('read_track', refuse('Error: Track not found'));
    const { props: shown } = await show();
    press('1');
    await advance();
    expect(statusLine()).toBe('LOAD FAILED · Track not found');
    expect(shown.onLoad).not.toHaveBeenCalled();
  });

  it('drops a read that a later load of the same deck overtook', async () => {
    const reads = new Map<string, (bytes: ArrayBuffer) => void>();
    channel.answer(
      'read_track',
      ({ track }: Record<string, unknown>) =>
        new Promise((resolve) => reads.set(track as string, resolve)),
    );
    const { props: shown } = await show();
    press('1');
    press('ArrowDown');
    press('1');
    await advance();
    reads.get('a.wav')!(new ArrayBuffer(2));
    await advance();
    reads.get('b.mp3')!(new ArrayBuffer(1));
    await advance();
    const loaded = (shown.onLoad as ReturnType<typeof vi.fn>).mock.calls.map(
      ([deck, file]) => `${deck} ${file.name}`,
    );
    expect(loaded).toEqual(['A a.wav']);
  });

  it('focuses the search on "/" also where the layout types it with Shift', async () => {
    await show();
    press('/', { shiftKey: true, code: 'Digit7' });
    expect(document.activeElement).toBe(screen.getByLabelText('Filter tracks'));
  });

  it('keeps keys typed into the search field as text: no load, no crate change', async () => {
    const { props: shown } = await show();
    const field = screen.getByLabelText('Filter tracks');
    field.focus();
    for (const key of ['1', '2', 'ArrowLeft', 'ArrowRight', '/']) {
      expect(fireEvent.keyDown(field, { key })).toBe(true);
    }
    await advance();
    expect(channel.argsOf('read_track')).toHaveLength(0);
    expect(shown.onLoad).not.toHaveBeenCalled();
    expect(activeTab()).toBe('House');
    // Escape there empties the search and leaves the field.
    fireEvent.change(field, { target: { value: 'c' } });
    press('Escape', {}, field);
    expect([(field as HTMLInputElement).value, document.activeElement]).toEqual([
      '',
      document.body,
    ]);
  });

  it('leaves every key alone while inactive or under the keyboard guide', async () => {
    const { rerender, props: shown } = await show({ isActive: false });
    press('1');
    document.body.classList.add('help-open');
    rerender(<CrateBrowser {...shown} isActive />);
    press('1');
    document.body.classList.remove('help-open');
    await advance();
    expect(channel.argsOf('read_track')).toHaveLength(0);
  });
});

describe('background key scan', () => {
  it("reads the active crate's tracks without a key, one by one, only while no deck plays", async () => {
    localStorage.setItem('corvalane-track-key:a.wav', '8A');
    const context = {
      decodeAudioData: vi.fn(async () => ({ duration: 1 }) as AudioBuffer),
    } as unknown as AudioContext;
    const { rerender, props: shown } = await show({ context, deckPlaying: { A: false, B: true } });
    await advance(3 * SCAN_WAIT_MS);
    expect(channel.argsOf('read_track')).toHaveLength(0);
    rerender(<CrateBrowser {...shown} deckPlaying={{ A: false, B: false }} />);
    await advance(SCAN_WAIT_MS);
    expect(channel.argsOf('read_track').map((args) => args.track)).toEqual(['b.mp3', 'c.flac']);
    expect(document.querySelector('[data-track="c.flac"] .track-key')!.textContent).toBe('5A');
    // Leaving the library ends the scan; nothing more is read.
    localStorage.clear();
    rerender(<CrateBrowser {...shown} isActive={false} deckPlaying={{ A: false, B: false }} />);
    await advance(3 * SCAN_WAIT_MS);
    expect(channel.argsOf('read_track')).toHaveLength(2);
  });
});
