import { act, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { useFolderDrop, type FolderDrop } from './folderImport';

const DRAG_DROP = 'corvalane://drag-drop';
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

// Crate tabs laid out in a row, 100 px each from x = 0; anything else is the free area.
function layTabs(names: string[]) {
  render(
    <div>
      <nav className="crate-tabs">
        {names.map((name) => (
          <button key={name} data-crate={name}>
            <b>{name}</b>
          </button>
        ))}
      </nav>
      <section className="free">tracks</section>
    </div>,
  );
  const free = document.querySelector('.free') as Element;
  const tabs = [...document.querySelectorAll('.crate-tabs button')];
  document.elementFromPoint = vi.fn((x: number, y: number) => {
    // Over a tab the hit is its inner label, as in the browser.
    if (y < 30 && x < tabs.length * 100) return tabs[Math.floor(x / 100)].firstElementChild;
    return free;
  });
}

const highlighted = () =>
  [...document.querySelectorAll('.folder-drop-target')].map((tab) =>
    tab.getAttribute('data-crate'),
  );

describe('useFolderDrop', () => {
  let channel: ReturnType<typeof mockCommandChannel>;
  let drops: (FolderDrop | null)[];
  const drag = (type: string, x: number, y: number, paths: string[] = []) =>
    act(() =>
      channel.emit(DRAG_DROP, { type, paths, position: type === 'leave' ? null : { x, y } }),
    );

  beforeEach(async () => {
    channel = mockCommandChannel({ import_folder: 'Crate', add_to_crate: 1 });
    drops = [];
    layTabs(['House', 'Techno']);
    renderHook(() => useFolderDrop((drop) => drops.push(drop)));
    await settle();
  });
  afterEach(() => {
    Reflect.deleteProperty(document, 'elementFromPoint');
  });

  it('moves the highlight from tab to tab, one tab at a time, and says where a drop goes', () => {
    drag('enter', 300, 200);
    expect(highlighted()).toEqual([]);
    drag('over', 150, 10);
    expect(highlighted()).toEqual(['Techno']);
    drag('over', 160, 12); // within the same tab: no new overlay state
    drag('over', 50, 10);
    expect(highlighted()).toEqual(['House']);
    expect(drops).toEqual([{ crate: null }, { crate: 'Techno' }, { crate: 'House' }]);
  });

  it('imports nothing when the drag leaves the window', async () => {
    drag('enter', 50, 10);
    drag('leave', 0, 0);
    await settle();
    expect(highlighted()).toEqual([]);
    expect(drops.at(-1)).toBeNull();
    expect(channel.calls).toEqual([]);
  });

  it('makes a crate of each folder dropped beside the tabs', async () => {
    drag('enter', 300, 200);
    drag('drop', 300, 200, ['/m/Techno', '/m/House', '/m/Dub']);
    await settle();
    expect(channel.argsOf('import_folder')).toEqual([
      { path: '/m/Techno' },
      { path: '/m/House' },
      { path: '/m/Dub' },
    ]);
    expect(channel.argsOf('add_to_crate')).toEqual([]);
    expect(drops.at(-1)).toBeNull();
  });

  it('adds a folder and two tracks dropped on a tab in one call', async () => {
    drag('enter', 150, 10);
    drag('drop', 150, 10, ['/m/Set', '/m/a.mp3', '/m/b.flac']);
    await settle();
    expect(channel.argsOf('add_to_crate')).toEqual([
      { crateName: 'Techno', paths: ['/m/Set', '/m/a.mp3', '/m/b.flac'] },
    ]);
    expect(channel.argsOf('import_folder')).toEqual([]);
    expect(highlighted()).toEqual([]);
    expect(drops.at(-1)).toBeNull();
  });
});
