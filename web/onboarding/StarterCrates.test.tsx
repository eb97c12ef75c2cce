import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { StarterCrate, StarterManifest, StarterProgress } from '../bridge/types';
import { StarterCrateMenu, StarterDownloads, StarterKitPanel } from './StarterCrates';

const crate = (id: string, size: number, tracks = 2): StarterCrate => ({
  id,
  name: `Starter · ${id}`,
  description: `${id} for the warm-up.`,
  zip: { url: `https://example.test/${id}.zip`, size, sha256: 'a'.repeat(64) },
  tracks: Array.from({ length: tracks }, (_, i) => ({
    file: `${i}.mp3`,
    bpm: 124,
    key: 'A minor',
  })),
  bpmRange: [118, 126],
});

const entry = (over: Partial<StarterProgress>): StarterProgress => ({
  id: 'house',
  crateName: 'House',
  received: 0,
  totalBytes: 100,
  state: 'downloading',
  error: null,
  ...over,
});

describe('StarterCrateMenu', () => {
  const manifest: StarterManifest = { crates: [crate('House', 48_400_000, 12)] };

  it.each([
    ['not busy: what the crate holds', undefined, '12 tracks · 118–126 BPM · 48 MB', false],
    ['downloading: its share', entry({ received: 1, totalBytes: 3 }), '33%', true],
    ['with nothing expected', entry({ received: 5, totalBytes: 0 }), '500%', true],
    ['unpacking', entry({ state: 'unpacking' }), 'Unpacking…', true],
    [
      'failed: free again',
      entry({ state: 'failed', error: 'x' }),
      '12 tracks · 118–126 BPM · 48 MB',
      false,
    ],
  ])('reads %s', (_, progress, detail, disabled) => {
    const onAdd = vi.fn();
    render(
      <StarterCrateMenu
        manifest={manifest}
        progress={progress ? { House: { ...progress, id: 'House' } } : {}}
        onAdd={onAdd}
      />,
    );
    expect(screen.getByText('Free starter crates').className).toBe('add-music-heading');
    const item = screen.getByRole('menuitem');
    expect(item.className).toBe('starter-menu-item');
    expect(item.querySelector('span')?.textContent).toBe('House');
    expect(item.querySelector('small')?.textContent).toBe(detail);
    expect(item.getAttribute('title')).toBe(
      'House for the warm-up. Every track is freely licensed (Creative Commons); credits come with the crate.',
    );
    expect((item as HTMLButtonElement).disabled).toBe(disabled);
    fireEvent.click(item);
    expect(onAdd).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it('is absent without manifest crates', () => {
    const { container } = render(
      <StarterCrateMenu manifest={{ crates: [] }} progress={{}} onAdd={() => undefined} />,
    );
    expect(container.childElementCount).toBe(0);
  });
});

describe('StarterDownloads', () => {
  it.each([
    [
      'a starter download',
      entry({ received: 50, totalBytes: 200 }),
      'House · 25%',
      'scaleX(0.25)',
      true,
    ],
    [
      'nothing expected yet',
      entry({ received: 0, totalBytes: 0 }),
      'House · 0%',
      'scaleX(0)',
      true,
    ],
    [
      'a folder import',
      entry({ id: 'folder-1', crateName: 'Techno', received: 2, totalBytes: 3 }),
      'Techno · copying 67%',
      'scaleX(0.6666666666666666)',
      true,
    ],
    [
      'unpacking',
      entry({ state: 'unpacking', received: 100 }),
      'House · unpacking',
      'scaleX(1)',
      false,
    ],
  ])('shows %s', (_, download, text, scale, cancellable) => {
    const onCancel = vi.fn();
    render(<StarterDownloads downloads={[download]} onCancel={onCancel} />);
    const strip = screen.getByRole('status');
    expect(strip.className).toBe('starter-downloads');
    expect(strip.querySelector('span')?.textContent).toBe(text);
    expect((strip.querySelector('.starter-bar') as HTMLElement).style.transform).toBe(scale);
    const cancel = screen.queryByRole('button', { name: `Cancel ${download.crateName}` });
    expect(cancel !== null).toBe(cancellable);
    if (cancel) fireEvent.click(cancel);
    expect(onCancel.mock.calls).toEqual(cancellable ? [[download.id]] : []);
  });

  it.each([
    ['the error', 'That crate no longer exists', 'House: That crate no longer exists'],
    ['a stand-in for an empty error', '', 'House: download failed'],
  ])('shows a failure with %s', (_, error, text) => {
    render(
      <StarterDownloads
        downloads={[entry({ state: 'failed', error })]}
        onCancel={() => undefined}
      />,
    );
    const line = screen.getByRole('status').firstElementChild as HTMLElement;
    expect(line.className).toBe('failed');
    expect(line.textContent).toBe(text);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('renders nothing without downloads', () => {
    const { container } = render(<StarterDownloads downloads={[]} onCancel={() => undefined} />);
    expect(container.childElementCount).toBe(0);
  });
});

describe('StarterKitPanel', () => {
  it('says why the last try failed, under the button, until it tries again', () => {
    const props = { manifest: null, onDownload: () => undefined, onShow: () => undefined };
    const { rerender } = render(
      <StarterKitPanel {...props} busy={false} error="Starter crates are unavailable offline" />,
    );
    expect(screen.getByRole('alert').textContent).toBe('Starter crates are unavailable offline');
    expect(screen.getByRole('button').nextElementSibling).toBe(screen.getByRole('alert'));
    rerender(<StarterKitPanel {...props} busy error="Starter crates are unavailable offline" />);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  const kit: StarterManifest = {
    crates: [crate('house', 250_000_000, 10), crate('techno', 1_000_000_000, 12)],
  };

  it.each([
    [
      'an empty library, manifest loaded',
      kit,
      false,
      false,
      'Your library is empty',
      'Start with the free starter kit: five crates of freely licensed dance music (22 tracks), from house to techno.',
      'Download starter kit · 1.3 GB',
    ],
    [
      'no manifest yet',
      null,
      false,
      false,
      'Your library is empty',
      'Start with the free starter kit: five crates of freely licensed dance music, from house to techno.',
      'Download starter kit',
    ],
    [
      'beside the learning crate, downloading',
      kit,
      true,
      true,
      'Want more music to mix?',
      'Get the free starter kit: five crates of freely licensed dance music (22 tracks), from house to techno.',
      'Downloading starter kit…',
    ],
  ])('reads for %s', (_, manifest, withLearn, busy, heading, text, button) => {
    const onShow = vi.fn();
    const onDownload = vi.fn();
    const { container, rerender } = render(
      <StarterKitPanel
        manifest={manifest}
        busy={busy}
        onDownload={onDownload}
        onShow={onShow}
        withLearn={withLearn}
      />,
    );
    rerender(
      <StarterKitPanel
        manifest={manifest}
        busy={busy}
        onDownload={onDownload}
        onShow={() => onShow()}
        withLearn={withLearn}
      />,
    );
    expect(onShow).toHaveBeenCalledTimes(1);
    const panel = container.firstElementChild as HTMLElement;
    expect(panel.className).toBe(withLearn ? 'starter-kit with-learn' : 'starter-kit');
    expect(panel.querySelector('h3')?.textContent).toBe(heading);
    expect(panel.querySelector('p')?.textContent).toBe(text);
    const download = screen.getByRole('button');
    expect(download.className).toBe('starter-kit-button');
    expect(download.textContent).toBe(button);
    expect(panel.querySelector('small')?.textContent).toBe(
      'Or use ＋ Add music to search, import, or bring in a folder from your computer. You can also drag a folder onto this window.',
    );
    fireEvent.click(download);
    expect(onDownload).toHaveBeenCalledTimes(busy ? 0 : 1);
  });
});
