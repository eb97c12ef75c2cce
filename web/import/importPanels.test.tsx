import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { ImportItem, ImportJob, ImportPreview, PreviewItem } from '../bridge/types';
import { CrateBrowser, type CrateBrowserProps } from '../library/CrateBrowser';
import { LINK_IMPORT_FOCUS_EVENT, TRACK_QUEUED_EVENT } from './importEvents';
import { ImportJobPanel } from './ImportJobPanel';
import { useImportJobList } from './useImportJobList';

vi.mock('../analysis/keyDetection', () => ({ detectKey: vi.fn(async () => '5A') }));
vi.mock('../analysis/loudness', () => ({ trackLoudness: vi.fn(async () => -9) }));

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

const item = (id: string, status: ImportItem['status'] = 'pending', progress = 0): ImportItem => ({
  id,
  title: `Track ${id}`,
  url: `https://soundcloud.com/crew/${id}`,
  duration: 90,
  status,
  progress,
  eta_seconds: null,
  file: null,
  error: null,
});
const job = (id: number, status: ImportJob['status'], items = [item('a')]): ImportJob => ({
  id,
  source_url: `https://soundcloud.com/crew/sets/${id}`,
  title: `Set ${id}`,
  crate_name: 'House',
  status,
  message: 'Downloading 1 of 1',
  created_at: id,
  items,
});
const entry = (
  id: string,
  already_imported = false,
  duration: number | null = 90,
): PreviewItem => ({
  id,
  title: `Track ${id}`,
  url: `https://soundcloud.com/crew/${id}`,
  duration,
  already_imported,
});
const PREVIEW: ImportPreview = {
  source_url: 'https://soundcloud.com/crew/sets/night',
  title: 'Night <i>Set</i>',
  item_count: 3,
  estimated_bytes: 3 * 1024 * 1024 + 1,
  available_bytes: 2.5 * 1024 ** 3,
  already_imported: 1,
  items: [entry('s1'), entry('s2', true), entry('s3', false, null)],
};

let channel: CommandChannel;
beforeEach(() => {
  localStorage.clear();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((step) => {
    step(0);
    return 0;
  });
  channel = mockCommandChannel({
    library_stamp: 1,
    list_crates: [{ name: 'House', tracks: [] }],
    import_jobs: [],
    preview_import: PREVIEW,
    start_import: 77,
    pause_import: null,
    cancel_import: null,
    resume_import: null,
  });
});
afterEach(() => vi.restoreAllMocks());

async function showBrowser() {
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
  };
  render(<CrateBrowser {...props} />);
  await settle();
}
const emit = async (sent: ImportJob) => {
  channel.emit('corvalane-import', sent);
  await settle();
};
const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
const buttons = (selector: string) =>
  [...document.querySelectorAll(`${selector} button`)].map((button) => button.textContent);
const click = async (label: string) => {
  fireEvent.click(screen.getByRole('button', { name: label }));
  await settle();
};

describe('the job panel', () => {
  it('offers the buttons of each status, and each asks its command', async () => {
    const table: [ImportJob['status'], string[]][] = [
      ['queued', ['PAUSE', 'CANCEL']],
      ['processing', ['PAUSE', 'CANCEL']],
      ['downloading', ['PAUSE', 'CANCEL']],
      ['paused', ['RESUME / RETRY', 'CANCEL']],
      ['partial', ['RESUME / RETRY', 'CANCEL']],
      ['canceled', ['RESUME / RETRY']],
      ['complete', []],
    ];
    for (const [status, expected] of table) {
      const view = render(<ImportJobPanel job={job(5, status)} waiting={0} />);
      expect(buttons('.import-job-actions'), status).toEqual(expected);
      expect(document.querySelector('.import-job')?.className).toBe(`import-job ${status}`);
      view.unmount();
    }
    render(<ImportJobPanel job={job(5, 'paused')} waiting={0} />);
    await click('RESUME / RETRY');
    await click('CANCEL');
    expect(channel.calls.map((call) => [call.name, call.args])).toEqual([
      ['resume_import', { id: 5 }],
      ['cancel_import', { id: 5 }],
    ]);
  });

  it('shows the running job with the waiting count, its progress and its failures', async () => {
    const running = job(1, 'downloading', [
      { ...item('a', 'complete', 100), file: 'a.mp3' },
      { ...item('b', 'failed', 12), error: 'Video <b>unavailable</b>' },
      { ...item('c', 'downloading', 41.6), eta_seconds: 65 },
      item('d'),
    ]);
    channel.answer('import_jobs', [job(3, 'queued'), running, job(2, 'paused')]);
    await showBrowser();
    expect(text('.import-job header small')).toBe('IMPORT QUEUE · 1 WAITING');
    expect(text('.import-job header b')).toBe('Set 1');
    expect(text('.import-count')).toBe('1/4');
    expect(text('.import-progress span')).toBe('Track c');
    expect(text('.import-progress small')).toBe('42% · 01:05 LEFT');
    expect(document.querySelector<HTMLElement>('.import-progress i')?.style.width).toBe('41.6%');
    expect(text('.import-failed')).toBe('1 FAILED · Video <b>unavailable</b>');

    // Nothing under way: the last job waiting or paused; then the last one that ended short.
    await emit({ ...running, status: 'complete' });
    expect(text('.import-job header b')).toBe('Set 3');
    await emit({ ...job(3, 'canceled') });
    expect(text('.import-job header b')).toBe('Set 2');
    await emit({ ...job(2, 'complete') });
    expect(text('.import-job header b')).toBe('Set 3');
    await click('DISMISS');
    expect(document.querySelector('.import-job')).toBeNull();
  });

  it('keeps an import that ended short in sight with its error until dismissed', async () => {
    const failing = job(8, 'downloading', [item('a', 'downloading', 40)]);
    await showBrowser();
    await emit(failing);
    const failed = { ...item('a', 'failed', 40), error: 'Video unavailable' };
    await emit({
      ...failing,
      status: 'partial',
      message: '0 imported · 1 need attention',
      items: [failed],
    });
    expect(document.querySelector('.import-job')?.className).toBe('import-job partial');
    expect(text('.import-message')).toBe('0 imported · 1 need attention');
    expect(text('.import-failed')).toBe('1 FAILED · Video unavailable');
    expect(buttons('.import-job-actions')).toEqual(['RESUME / RETRY', 'CANCEL', 'DISMISS']);
    await click('RESUME / RETRY');
    expect(channel.calls.at(-1)).toMatchObject({ name: 'resume_import', args: { id: 8 } });

    // Dismissed: gone, also after the browser mounts again.
    await click('DISMISS');
    expect(document.querySelector('.import-job')).toBeNull();
    channel.answer('import_jobs', [{ ...failing, status: 'partial', items: [failed] }]);
    document.body.innerHTML = '';
    await showBrowser();
    expect(document.querySelector('.import-job')).toBeNull();

    // Run again and ended short again: it shows again.
    await emit({ ...failing, status: 'queued' });
    await emit({ ...failing, status: 'canceled', message: 'Canceled' });
    expect(text('.import-message')).toBe('Canceled');
    expect(buttons('.import-job-actions')).toEqual(['RESUME / RETRY', 'DISMISS']);
  });
});

describe('pending rows', () => {
  it('follow the first item of each job, in the active crate only', async () => {
    await showBrowser();
    expect(text('.crate-empty')).toBe('NO MATCHING TRACKS');
    act(() => {
      window.dispatchEvent(
        new CustomEvent(TRACK_QUEUED_EVENT, {
          detail: { id: 9, crate: 'House', title: 'Kick <b>One</b>' },
        }),
      );
      window.dispatchEvent(
        new CustomEvent(TRACK_QUEUED_EVENT, {
          detail: { id: 8, crate: 'Techno', title: 'Elsewhere' },
        }),
      );
    });
    expect(text('.pending-track')).toBe('↓Kick <b>One</b>QUEUED 0%WAIT');
    expect(document.querySelectorAll('.pending-track')).toHaveLength(1);
    expect(document.querySelector('.crate-empty')).toBeNull();

    await emit(job(9, 'downloading', [item('a', 'downloading', 37.4), item('b')]));
    expect(text('.pending-track')).toBe('↓Track aDOWNLOADING 37%WAIT');
    // The first track is in: its row goes, though the second still downloads.
    await emit(job(9, 'downloading', [item('a', 'complete', 100), item('b', 'downloading', 5)]));
    expect(document.querySelector('.pending-track')).toBeNull();
  });

  it('lists the crates again when a job ends complete or partial', async () => {
    await showBrowser();
    const listed = () => channel.argsOf('list_crates').length;
    const before = listed();
    await emit(job(4, 'downloading'));
    await emit(job(4, 'paused'));
    expect(listed()).toBe(before);
    await emit(job(4, 'complete', [item('a', 'complete', 100)]));
    expect(listed()).toBe(before + 1);
    await emit(job(6, 'partial', [item('a', 'failed')]));
    expect(listed()).toBe(before + 2);
  });

  it('set the status word of each job event', async () => {
    const setStatus = vi.fn();
    const refreshCrates = vi.fn(async () => undefined);
    renderHook(() => useImportJobList(setStatus, refreshCrates));
    await settle();
    const table: [ImportJob['status'], string, boolean][] = [
      ['processing', 'IMPORTING', false],
      ['downloading', 'IMPORTING', false],
      ['queued', 'IMPORTING', false],
      ['paused', 'IMPORT PAUSED', false],
      ['canceled', 'IMPORT CANCELED', false],
      ['partial', 'IMPORT PARTIAL', true],
      ['complete', 'IMPORT READY', true],
    ];
    for (const [status, word, refreshed] of table) {
      setStatus.mockClear();
      refreshCrates.mockClear();
      await emit(job(4, status));
      expect(setStatus.mock.calls, status).toEqual([[word]]);
      expect(refreshCrates.mock.calls.length > 0, status).toBe(refreshed);
    }
  });
});

describe('the link import panel', () => {
  const openPanel = async () => {
    await click('+ IMPORT FROM URL');
    fireEvent.change(screen.getByPlaceholderText('PASTE SOUNDCLOUD URL — permitted media only'), {
      target: { value: ' https://soundcloud.com/crew/sets/night' },
    });
  };

  it('previews the link as typed, ticks what is new and queues the ticked tracks', async () => {
    await showBrowser();
    await openPanel();
    fireEvent.click(screen.getByLabelText('PLAYLIST'));
    await click('PREVIEW → HOUSE');
    expect(channel.argsOf('preview_import')).toEqual([
      { url: ' https://soundcloud.com/crew/sets/night', crateName: 'House', playlist: true },
    ]);
    expect(text('.import-preview header b')).toBe('Night <i>Set</i>');
    expect(text('.import-preview header span')).toBe('3 TRACKS · ~4 MB · 1 ALREADY HERE');
    expect(text('.import-preview footer small')).toBe('2.5 GB FREE · PERMITTED MEDIA ONLY');
    const boxes = [...document.querySelectorAll<HTMLInputElement>('.import-preview-list input')];
    expect(boxes.map((box) => [box.checked, box.disabled])).toEqual([
      [true, false],
      [false, true],
      [true, false],
    ]);
    expect(text('.import-preview-list label.imported small')).toBe('IMPORTED');
    expect(text('.import-preview-list label:last-child small')).toBe('—');
    expect(text('.import-start')).toBe('IMPORT 2 TRACKS');
    fireEvent.click(boxes[2]);
    expect(text('.import-start')).toBe('IMPORT 1 TRACK');

    await click('IMPORT 1 TRACK');
    expect(channel.argsOf('start_import')).toEqual([
      {
        sourceUrl: PREVIEW.source_url,
        title: PREVIEW.title,
        crateName: 'House',
        items: [PREVIEW.items[0]],
      },
    ]);
    expect(document.querySelector('.import-panel')).toBeNull();
    expect(channel.argsOf('import_jobs')).toHaveLength(2);
    // The link is gone with the queued import.
    await click('+ IMPORT FROM URL');
    expect(
      screen.getByPlaceholderText<HTMLInputElement>('PASTE SOUNDCLOUD URL — permitted media only')
        .value,
    ).toBe('');
  });

  it('starts with nothing ticked when everything is here, and shows refusals', async () => {
    channel.answer('preview_import', {
      ...PREVIEW,
      already_imported: 3,
      items: PREVIEW.items.map((entryItem) => ({ ...entryItem, already_imported: true })),
    });
    await showBrowser();
    await openPanel();
    await click('PREVIEW → HOUSE');
    const start = screen.getByRole<HTMLButtonElement>('button', { name: 'IMPORT 0 TRACKS' });
    expect(start.disabled).toBe(true);

    await click('← URL');
    channel.answer('preview_import', refuse('Error: Use a YouTube or SoundCloud URL'));
    await click('PREVIEW → HOUSE');
    expect(text('.import-error')).toBe('Use a YouTube or SoundCloud URL');
    expect(text('.crate-status')).toBe('SCAN FAILED');
    // Typing clears the error line.
    fireEvent.change(screen.getByPlaceholderText('PASTE SOUNDCLOUD URL — permitted media only'), {
      target: { value: 'https://soundcloud.com/crew/one' },
    });
    expect(document.querySelector('.import-error')).toBeNull();

    channel.answer('preview_import', PREVIEW);
    channel.answer('start_import', refuse('Error: Not enough disk space for this import'));
    await click('PREVIEW → HOUSE');
    await click('IMPORT 2 TRACKS');
    expect(text('.import-error')).toBe('Not enough disk space for this import');
    expect(text('.crate-status')).toBe('IMPORT FAILED');
  });

  it('opens with its field focused when the console asks', async () => {
    await showBrowser();
    act(() => void window.dispatchEvent(new Event(LINK_IMPORT_FOCUS_EVENT)));
    await settle();
    expect(document.activeElement).toBe(
      screen.getByPlaceholderText('PASTE SOUNDCLOUD URL — permitted media only'),
    );
  });
});
