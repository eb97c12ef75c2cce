import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CAMELOT_CODES } from '../analysis/camelot';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { CrateInfo } from '../bridge/types';
import { CrateBrowser, type CrateBrowserProps } from './CrateBrowser';

vi.mock('../analysis/keyDetection', () => ({ detectKey: vi.fn(async () => '5A') }));
vi.mock('../analysis/loudness', () => ({ trackLoudness: vi.fn(async () => -9) }));

const TAGGED = 'Song [aB3_x-9Q].mp3';
const HOUSE: CrateInfo = { name: 'House', tracks: [TAGGED, 'a.wav', 'c.flac'] };
const TECHNO: CrateInfo = { name: 'Techno', tracks: ['x.mp3'] };

const advance = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

async function show(overrides: Partial<CrateBrowserProps> = {}) {
  const props: CrateBrowserProps = {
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
  const view = render(<CrateBrowser {...props} />);
  await advance();
  return view;
}

const press = (key: string, options: KeyboardEventInit = {}, target: Window | Element = window) =>
  act(() => void fireEvent.keyDown(target, { key, ...options }));
const statusLine = () => document.querySelector('.crate-status')?.textContent ?? null;
const rowNames = () =>
  [...document.querySelectorAll('.crate-list > button')].map((row) =>
    row.getAttribute('data-track'),
  );
const selectedRow = () =>
  document.querySelector('.crate-list > button.active')?.getAttribute('data-track');
const row = (track: string) => document.querySelector(`[data-track="${track}"]`)!;
const tab = (crate: string) => document.querySelector(`[data-crate="${crate}"]`)!;
const dialog = () => document.querySelector<HTMLFormElement>('.library-dialog');
const field = () => dialog()?.querySelector<HTMLInputElement | HTMLSelectElement>('input, select');
const menuItem = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.library-context-menu button')].find((item) =>
    item.textContent!.startsWith(label),
  )!;
const click = (element: Element) => act(() => void fireEvent.click(element));
const rightClick = (element: Element, x = 40, y = 60) =>
  act(() => void fireEvent.contextMenu(element, { clientX: x, clientY: y }));
const openMenu = (element: Element, label: string) => {
  rightClick(element);
  click(menuItem(label));
};
const submitButton = () => dialog()!.querySelector<HTMLButtonElement>('button[type=submit]')!;

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  localStorage.clear();
  channel = mockCommandChannel({
    library_stamp: 1,
    list_crates: [HOUSE, TECHNO],
    reorder_tracks: null,
    rename_track: refuse('Error: A track with that name already exists'),
    move_track_to_crate: ({ track }: Record<string, unknown>) => track,
    copy_track_to_crate: ({ track }: Record<string, unknown>) => track,
    create_crate: ({ name }: Record<string, unknown>) => name,
  });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('opening the dialog', () => {
  it.each([
    {
      by: 'F2 among the crates',
      area: 'crates',
      open: () => press('F2'),
      face: ['CRATE · RENAME', 'House', 'House', 'RENAME'],
    },
    {
      by: 'F2 among the tracks: the display name',
      open: () => press('F2'),
      face: ['TRACK · RENAME', 'Song', 'Song', 'RENAME'],
    },
    {
      by: "the crate menu's RENAME, on the crate right-clicked",
      open: () => openMenu(tab('Techno'), 'RENAME'),
      face: ['CRATE · RENAME', 'Techno', 'Techno', 'RENAME'],
    },
    {
      by: 'Shift+Backspace',
      open: () => press('Backspace', { shiftKey: true }),
      face: ['CRATE · DELETE', 'House', null, 'DELETE'],
      text: 'This permanently deletes the crate and every track inside it.',
    },
    {
      by: 'Backspace',
      open: () => press('Backspace'),
      face: ['TRACK · DELETE', 'Song', null, 'DELETE'],
      text: 'This permanently deletes the audio file from House.',
    },
    {
      by: 'Delete',
      open: () => press('Delete'),
      face: ['TRACK · DELETE', 'Song', null, 'DELETE'],
    },
    {
      by: 'the DELETE TRACK button',
      open: () => click(screen.getByRole('button', { name: 'DELETE TRACK' })),
      face: ['TRACK · DELETE', 'Song', null, 'DELETE'],
    },
    {
      by: "the track menu's DELETE",
      open: () => openMenu(row('a.wav'), 'DELETE'),
      face: ['TRACK · DELETE', 'a', null, 'DELETE'],
    },
    {
      by: "the track menu's COPY TO CRATE: the first other crate",
      open: () => openMenu(row('a.wav'), 'COPY TO CRATE'),
      face: ['TRACK · COPY', 'a', 'Techno', 'COPY'],
      options: ['Techno · 1 tracks'],
    },
    {
      by: "the track menu's MOVE TO CRATE",
      open: () => openMenu(row('c.flac'), 'MOVE TO CRATE'),
      face: ['TRACK · MOVE', 'c', 'Techno', 'MOVE'],
    },
    {
      by: "the track menu's SET KEY: the stored key",
      open: () => openMenu(row('c.flac'), 'SET KEY'),
      face: ['TRACK · KEY', 'c', '8A', 'SET KEY'],
      options: ['Auto-detect again', ...CAMELOT_CODES],
    },
  ] as const)('by $by', async ({ area, open, face, ...rest }) => {
    localStorage.setItem('corvalane-track-key:c.flac', '8A');
    await show({ navigationArea: area ?? 'tracks' });
    open();
    const line = dialog()!.querySelector('small')!.textContent;
    const heading = dialog()!.querySelector('h3')!.textContent;
    expect([line, heading, field()?.value ?? null, submitButton().textContent]).toEqual(face);
    // The field or list takes the keys at once.
    if (field()) expect(document.activeElement).toBe(field());
    if ('text' in rest) expect(dialog()!.querySelector('p')!.textContent).toBe(rest.text);
    if ('options' in rest) {
      const shown = [...field()!.querySelectorAll('option')].map((option) => option.textContent);
      expect(shown).toEqual(rest.options);
    }
  });

  it('opens nothing on a held key, and nothing for a track in an empty crate', async () => {
    channel.answer('list_crates', [{ name: 'Empty', tracks: [] }, TECHNO]);
    await show();
    press('F2', { repeat: true });
    press('Backspace');
    expect(dialog()).toBeNull();
    press('Backspace', { shiftKey: true });
    expect(dialog()!.querySelector('h3')!.textContent).toBe('Empty');
  });

  it('offers no destination and no submit with a single crate', async () => {
    channel.answer('list_crates', [HOUSE]);
    await show();
    openMenu(row('a.wav'), 'MOVE TO CRATE');
    expect([field()!.querySelectorAll('option').length, submitButton().disabled]).toEqual([
      0,
      true,
    ]);
    act(() => void fireEvent.submit(dialog()!));
    expect(channel.argsOf('move_track_to_crate')).toEqual([]);
  });
});

describe('the open dialog', () => {
  it.each([
    ['Escape in its field', () => press('Escape', {}, field()!)],
    ['CANCEL', () => click(screen.getByRole('button', { name: /CANCEL/ }))],
    [
      'a press on the shade',
      () => act(() => void fireEvent.mouseDown(document.querySelector('.library-dialog-shade')!)),
    ],
  ])('closes by %s, and nothing was asked of the native side', async (_, close) => {
    await show();
    fireEvent.change(screen.getByLabelText('Filter tracks'), { target: { value: 'a' } });
    press('F2');
    act(() => void fireEvent.mouseDown(dialog()!));
    expect(dialog()).not.toBeNull();
    close();
    expect(dialog()).toBeNull();
    // Escape there is the dialog's, not the search's.
    expect((screen.getByLabelText('Filter tracks') as HTMLInputElement).value).toBe('a');
    expect(channel.calls.filter((call) => call.name.includes('rename'))).toEqual([]);
  });

  it('takes Escape and Enter when opened by Backspace: the delete button has the focus', async () => {
    channel = mockCommandChannel({
      library_stamp: 1,
      list_crates: [HOUSE, TECHNO],
      delete_track: null,
    });
    await show();
    press('Backspace');
    expect(document.activeElement).toBe(submitButton());
    press('Escape', {}, document.activeElement!);
    expect(dialog()).toBeNull();
    press('Backspace');
    // A press on the dialog's text keeps the focus on its button.
    expect(fireEvent.mouseDown(dialog()!.querySelector('p')!)).toBe(false);
    // Enter on the focused button is the browser's click: submit.
    act(() => void fireEvent.submit(dialog()!));
    await advance();
    expect(channel.argsOf('delete_track')).toEqual([{ crateName: 'House', track: TAGGED }]);
  });

  it('keeps the list keys for its lists: the rows and crates behind it do not move', async () => {
    await show();
    openMenu(row(TAGGED), 'MOVE TO CRATE');
    for (const key of ['ArrowDown', 'ArrowRight', '1', 'F2']) press(key, {}, field()!);
    expect([selectedRow(), document.querySelector('.crate-tabs .active')!.textContent]).toEqual([
      TAGGED,
      'House3 TRACKS',
    ]);
    expect(channel.argsOf('read_track')).toEqual([]);
  });

  it('shows a refused rename and stays open with the typed name', async () => {
    await show();
    press('F2');
    act(() => void fireEvent.change(field()!, { target: { value: 'a' } }));
    act(() => void fireEvent.submit(dialog()!));
    await advance();
    expect(channel.argsOf('rename_track')).toEqual([
      { crateName: 'House', track: TAGGED, newName: 'a' },
    ]);
    expect(statusLine()).toBe('RENAME FAILED: A track with that name already exists');
    expect(field()!.value).toBe('a');
  });

  it('renames a track and keeps it selected in the tempo sort', async () => {
    channel.answer('rename_track', 'Zed.mp3');
    localStorage.setItem('corvalane-track-bpm:c.flac', '126');
    await show();
    click(screen.getByRole('button', { name: 'BPM' }));
    press('ArrowDown');
    press('F2');
    channel.answer('list_crates', [{ name: 'House', tracks: [TAGGED, 'Zed.mp3', 'c.flac'] }]);
    act(() => void fireEvent.change(field()!, { target: { value: 'Zed' } }));
    act(() => void fireEvent.submit(dialog()!));
    await advance();
    expect(channel.argsOf('rename_track')).toEqual([
      { crateName: 'House', track: 'a.wav', newName: 'Zed' },
    ]);
    expect([dialog(), selectedRow(), rowNames()]).toEqual([
      null,
      'Zed.mp3',
      ['c.flac', TAGGED, 'Zed.mp3'],
    ]);
  });
});

describe('the context menu', () => {
  it.each([
    [
      'a track',
      () => row('c.flac'),
      ['TRACK', 'c', 'RENAME F2', 'COPY TO CRATE', 'MOVE TO CRATE', 'SET KEY —', 'DELETE ⌫'],
    ],
    [
      'a crate',
      () => tab('Techno'),
      ['CRATE', 'Techno', 'RENAME F2', 'ADD A FOLDER…', 'ADD TRACKS…', 'DELETE Shift+⌫'],
    ],
  ])(
    'of %s opens at the pointer, selecting it, and closes on any click outside',
    async (_, of, texts) => {
      await show();
      rightClick(of(), 120, 340);
      const menu = document.querySelector<HTMLElement>('.library-context-menu')!;
      expect([menu.style.left, menu.style.top]).toEqual(['120px', '340px']);
      expect([...menu.children].map((child) => child.textContent)).toEqual(texts);
      expect(of().classList.contains('active')).toBe(true);
      click(menu.querySelector('b')!);
      expect(document.querySelector('.library-context-menu')).not.toBeNull();
      click(document.body);
      expect(document.querySelector('.library-context-menu')).toBeNull();
    },
  );

  it.each([
    ['ADD A FOLDER…', 'pick_music_folder', '/music/Dub', [['/music/Dub']]],
    ['ADD A FOLDER…', 'pick_music_folder', null, []],
    ['ADD TRACKS…', 'pick_music_files', ['/m/a.mp3', '/m/b.wav'], [['/m/a.mp3', '/m/b.wav']]],
    ['ADD TRACKS…', 'pick_music_files', [], []],
    ['ADD TRACKS…', 'pick_music_files', null, []],
    ['ADD TRACKS…', 'pick_music_files', refuse('the dialog failed'), []],
  ])('%s answered by %s with %j adds %j', async (item, picker, answer, added) => {
    channel.answer(picker, answer);
    channel.answer('add_to_crate', refuse('No MP3, WAV, M4A, AAC, FLAC or OGG files there'));
    await show();
    openMenu(tab('Techno'), item);
    await advance();
    expect(channel.argsOf('add_to_crate')).toEqual(
      added.map((paths) => ({ crateName: 'Techno', paths })),
    );
    expect([document.querySelector('.library-context-menu'), statusLine()]).toEqual([null, null]);
  });
});

describe('the new-crate form', () => {
  const form = () => document.querySelector<HTMLFormElement>('.crate-create');
  it.each([
    ['  Deep  ', null, [{ name: 'Deep' }], { open: false, text: '', status: null }],
    ['   ', null, [], { open: true, text: '   ', status: null }],
    [
      'x:y',
      refuse('Invalid crate or track name'),
      [{ name: 'x:y' }],
      { open: true, text: 'x:y', status: 'CREATE FAILED' },
    ],
  ] as const)('%j', async (text, refusal, created, after) => {
    if (refusal) channel.answer('create_crate', refusal);
    await show();
    click(screen.getByRole('button', { name: '+ NEW CRATE' }));
    const input = screen.getByPlaceholderText('CRATE NAME') as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: text } });
    channel.answer('list_crates', [HOUSE, TECHNO, { name: 'Deep', tracks: [] }]);
    act(() => void fireEvent.submit(form()!));
    await advance();
    expect(channel.argsOf('create_crate')).toEqual(created);
    expect({
      open: form() !== null,
      text: form()?.querySelector('input')!.value ?? '',
      status: statusLine(),
    }).toEqual(after);
    // A new crate is listed but not made active.
    const tabs = [...document.querySelectorAll('.crate-tabs button')];
    expect([tabs.length, document.querySelector('.crate-tabs .active')!.textContent]).toEqual([
      after.open ? 2 : 3,
      'House3 TRACKS',
    ]);
    // × closes the form and forgets the text.
    if (!form()) return;
    click(screen.getByRole('button', { name: 'Close' }));
    click(screen.getByRole('button', { name: '+ NEW CRATE' }));
    expect((screen.getByPlaceholderText('CRATE NAME') as HTMLInputElement).value).toBe('');
  });
});
