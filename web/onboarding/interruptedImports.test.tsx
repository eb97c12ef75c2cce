import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { AddMusic } from '../shell/AddMusic';
import type { StarterCrates } from './useStarterCrates';

const starter: StarterCrates = {
  manifest: null,
  progress: {},
  downloads: [],
  add: async () => undefined,
  addKit: async () => undefined,
  kitBusy: false,
  kitError: null,
  cancel: () => undefined,
};

function mountAddMusic() {
  return render(
    <AddMusic
      open={false}
      setOpen={vi.fn()}
      libraryView={false}
      starter={starter}
      onCrates={vi.fn()}
      onImportPane={vi.fn()}
    />,
  );
}

const flush = () => act(async () => new Promise((done) => setTimeout(done, 0)));

describe('imports a kill cut short', () => {
  it('are said in the strip until each is dismissed', async () => {
    mockCommandChannel({
      interrupted_imports: [
        'undid the import cut short in crate "Techno": removed the 3 tracks it had copied, and the crate it had made',
        'finished the import cut short in crate "House": its 30 tracks are in the crate\'s order',
      ],
    });
    mountAddMusic();
    await flush();
    const lines = () =>
      screen.queryAllByRole('status').flatMap((s) => [...s.querySelectorAll('p')]);
    expect(lines().map((line) => line.textContent)).toEqual([
      'Undid the import cut short in crate "Techno": removed the 3 tracks it had copied, and the crate it had made.×',
      'Finished the import cut short in crate "House": its 30 tracks are in the crate\'s order.×',
    ]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]);
    expect(lines().map((line) => line.textContent)).toEqual([
      'Finished the import cut short in crate "House": its 30 tracks are in the crate\'s order.×',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['none', []],
    ['a damaged answer', { lines: 'x' }],
  ])('show nothing for %s', async (_, answer) => {
    mockCommandChannel({ interrupted_imports: answer });
    mountAddMusic();
    await flush();
    expect(screen.queryByRole('status')).toBeNull();
  });
});
