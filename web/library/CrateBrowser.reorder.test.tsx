import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { CrateInfo } from '../bridge/types';
import { CrateBrowser } from './CrateBrowser';

vi.mock('../analysis/keyDetection', () => ({ detectKey: vi.fn(async () => '5A') }));
vi.mock('../analysis/loudness', () => ({ trackLoudness: vi.fn(async () => -9) }));

const FIVE = ['1.mp3', '2.mp3', '3.mp3', '4.mp3', '5.mp3'];
const HOUSE: CrateInfo = { name: 'House', tracks: FIVE };
const TECHNO: CrateInfo = { name: 'Techno', tracks: ['x.mp3'] };

const advance = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

async function show() {
  render(
    <CrateBrowser
      isActive
      context={null}
      deckPlaying={{ A: false, B: false }}
      deckTracks={{}}
      onLoad={vi.fn()}
      onSelectLive={vi.fn()}
      navigationArea="tracks"
      onNavigationAreaChange={vi.fn()}
      emptyLibrary={() => <p>EMPTY LIBRARY</p>}
    />,
  );
  await advance();
}

const press = (key: string, options: KeyboardEventInit = {}) =>
  act(() => void fireEvent.keyDown(window, { key, ...options }));
const rowNames = () =>
  [...document.querySelectorAll('.crate-list > button')].map((row) =>
    row.getAttribute('data-track'),
  );
const selectedRow = () =>
  document.querySelector('.crate-list > button.active')?.getAttribute('data-track');
const statusLine = () => document.querySelector('.crate-status')?.textContent ?? null;
const row = (track: string) => document.querySelector(`[data-track="${track}"]`)!;
const tab = (crate: string) => document.querySelector(`[data-crate="${crate}"]`)!;
const marked = (name: string) =>
  [...document.querySelectorAll(`.${name}`)].map(
    (element) => element.getAttribute('data-track') ?? element.getAttribute('data-crate'),
  );

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  localStorage.clear();
  channel = mockCommandChannel({
    library_stamp: 1,
    list_crates: [HOUSE, TECHNO],
    reorder_tracks: null,
    move_track_to_crate: ({ track }: Record<string, unknown>) => track,
    copy_track_to_crate: ({ track }: Record<string, unknown>) => track,
  });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('moving the selected track with Shift and the arrows', () => {
  it.each([
    ['down from the first', 0, 'ArrowDown', '', ['2.mp3', '1.mp3', '3.mp3', '4.mp3', '5.mp3']],
    ['up from the third', 2, 'ArrowUp', '', ['1.mp3', '3.mp3', '2.mp3', '4.mp3', '5.mp3']],
    ['up from the first: no wrap-around', 0, 'ArrowUp', '', null],
    ['down from the last: no wrap-around', 4, 'ArrowDown', '', null],
    ['down in the tempo sort: nothing', 0, 'ArrowDown', 'bpm', null],
    ['down with a search: nothing', 0, 'ArrowDown', 'search', null],
  ] as const)('%s', async (_, from, key, view, order) => {
    await show();
    if (view === 'bpm') fireEvent.click(screen.getByRole('button', { name: 'BPM' }));
    if (view === 'search') {
      fireEvent.change(screen.getByLabelText('Filter tracks'), { target: { value: 'mp3' } });
    }
    for (let i = 0; i < from; i++) press('ArrowDown');
    const moved = rowNames()[from];
    press(key, { shiftKey: true });
    // Shown at once, with the moved track still selected; the save follows.
    expect(rowNames()).toEqual(order ?? FIVE);
    expect(selectedRow()).toBe(moved);
    await advance();
    expect(channel.argsOf('reorder_tracks')).toEqual(
      order ? [{ crateName: 'House', tracks: order }] : [],
    );
  });

  it('names the keys in the load bar with Shift in words off the Mac', async () => {
    await show();
    expect(document.querySelector('.selection-shortcuts')!.textContent).toBe(
      'F2 RENAME · Shift+↑↓ MOVE · ⌫ DELETE',
    );
  });

  it('moves once for a held key', async () => {
    await show();
    press('ArrowDown', { shiftKey: true });
    press('ArrowDown', { shiftKey: true, repeat: true });
    await advance();
    expect(channel.argsOf('reorder_tracks')).toHaveLength(1);
  });

  it('brings back the stored order when the save is refused, and says ORDER FAILED', async () => {
    channel.answer('reorder_tracks', refuse('Track order no longer matches this crate'));
    await show();
    const listings = channel.argsOf('list_crates').length;
    press('ArrowDown', { shiftKey: true });
    expect(rowNames()[0]).toBe('2.mp3');
    await advance();
    expect([rowNames(), statusLine()]).toEqual([FIVE, 'ORDER FAILED']);
    expect(channel.argsOf('list_crates').length).toBe(listings + 1);
  });
});

describe('dragging a track by its handle', () => {
  // jsdom lays nothing out: each element stands at a point of its own.
  const points = new Map<string, Element>();
  const at = (element: Element) => {
    const x = points.size * 10 + 5;
    points.set(String(x), element);
    return { clientX: x, clientY: 1 };
  };
  beforeEach(() => {
    points.clear();
    document.elementFromPoint = (x: number) => points.get(String(x)) ?? document.body;
  });
  const grab = (track: string) =>
    act(() => {
      const handle = row(track).querySelector('.drag-handle')!;
      return void fireEvent.pointerDown(handle, { pointerId: 1, ...at(handle) });
    });
  const over = (element: Element) =>
    act(() => void fireEvent.pointerMove(window, { pointerId: 1, ...at(element) }));
  const release = (element: Element, altKey = false) =>
    act(() => void fireEvent.pointerUp(window, { pointerId: 1, altKey, ...at(element) }));

  it('reorders onto another row, marking the dragged row and the row under it meanwhile', async () => {
    await show();
    grab('3.mp3');
    over(row('1.mp3').querySelector('.track-meta')!);
    expect([marked('dragging'), marked('drop-target')]).toEqual([['3.mp3'], ['1.mp3']]);
    release(row('1.mp3'));
    expect([marked('dragging'), marked('drop-target')]).toEqual([[], []]);
    expect([rowNames(), selectedRow()]).toEqual([
      ['3.mp3', '1.mp3', '2.mp3', '4.mp3', '5.mp3'],
      '3.mp3',
    ]);
    await advance();
    expect(channel.argsOf('reorder_tracks')).toEqual([{ crateName: 'House', tracks: rowNames() }]);
  });

  it.each([
    ['another tab: move', () => tab('Techno'), false, 'move_track_to_crate'],
    ['another tab with Alt held: copy', () => tab('Techno'), true, 'copy_track_to_crate'],
  ])('sends a track onto %s', async (_, target, altKey, command) => {
    await show();
    grab('2.mp3');
    over(target());
    expect(marked('drop-target')).toEqual(['Techno']);
    release(target(), altKey);
    await advance();
    expect(channel.argsOf(command)).toEqual([
      { sourceCrate: 'House', targetCrate: 'Techno', track: '2.mp3' },
    ]);
    expect(channel.argsOf('reorder_tracks')).toEqual([]);
  });

  it('shows a refused move, and lists nothing for it', async () => {
    channel.answer(
      'move_track_to_crate',
      refuse('That track already exists in the destination crate'),
    );
    await show();
    const listings = channel.argsOf('list_crates').length;
    grab('2.mp3');
    release(tab('Techno'));
    await advance();
    expect(statusLine()).toBe('MOVE FAILED: That track already exists in the destination crate');
    expect(channel.argsOf('list_crates').length).toBe(listings);
  });

  it.each([
    ['its own row', () => row('2.mp3')],
    ["the active crate's tab", () => tab('House')],
    ['empty space', () => document.body],
  ])('changes nothing when released over %s', async (_, target) => {
    await show();
    grab('2.mp3');
    over(target());
    expect(marked('drop-target')).toEqual([]);
    release(target());
    await advance();
    expect(channel.calls.map((call) => call.name)).not.toContain('reorder_tracks');
    expect([rowNames(), marked('dragging')]).toEqual([FIVE, []]);
  });

  it('ends without a change on a cancelled pointer, and never starts in the tempo sort', async () => {
    await show();
    grab('2.mp3');
    act(() => void fireEvent.pointerCancel(window, { pointerId: 1 }));
    release(row('4.mp3'));
    fireEvent.click(screen.getByRole('button', { name: 'BPM' }));
    grab('2.mp3');
    release(row('4.mp3'));
    await advance();
    expect(channel.argsOf('reorder_tracks')).toEqual([]);
    expect(marked('dragging')).toEqual([]);
  });
});
