import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import type { StarterCrate, StarterManifest, StarterProgress } from '../bridge/types';
import { FAILED_SHOWN_MS, useStarterCrates } from './useStarterCrates';

const EVENT = 'corvalane-starter-crate';

const crate = (id: string): StarterCrate => ({
  id,
  name: `Starter · ${id}`,
  description: '',
  zip: { url: `https://example.test/${id}.zip`, size: 1000, sha256: 'a'.repeat(64) },
  tracks: [{ file: `${id}.mp3`, bpm: 124, key: 'A minor' }],
  bpmRange: [120, 128],
});
const MANIFEST: StarterManifest = { crates: [crate('house'), crate('techno')] };

const record = (over: Partial<StarterProgress>): StarterProgress => ({
  id: 'house',
  crateName: 'House',
  received: 0,
  totalBytes: 1000,
  state: 'downloading',
  error: null,
  ...over,
});

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
});

function mount(enabled = false, onDone = vi.fn()) {
  return renderHook(({ on }) => useStarterCrates(on, onDone), { initialProps: { on: enabled } });
}

describe('useStarterCrates', () => {
  it('drops a manifest that arrives after the menu closed, and asks again on reopening', async () => {
    const answers = [deferred<StarterManifest>(), deferred<StarterManifest>()];
    let asked = 0;
    mockCommandChannel({ starter_crates_manifest: () => answers[asked++].promise });
    const hook = mount(true);
    await flush();
    hook.rerender({ on: false });
    answers[0].resolve(MANIFEST);
    await flush();
    expect(hook.result.current.manifest).toBeNull();
    hook.rerender({ on: true });
    await flush();
    expect(asked).toBe(2);
    answers[1].resolve(MANIFEST);
    await flush();
    expect(hook.result.current.manifest).toEqual(MANIFEST);
  });

  it('shows a failure for 8 s, but a new download of that crate outlives the old timer', async () => {
    const channel = mockCommandChannel({
      download_starter_crate: () => new Promise(() => undefined),
    });
    const hook = mount();
    await flush();
    act(() =>
      channel.emit(EVENT, record({ state: 'failed', error: 'The download failed its checksum' })),
    );
    expect(hook.result.current.downloads.map((d) => d.state)).toEqual(['failed']);
    await act(async () => vi.advanceTimersByTimeAsync(FAILED_SHOWN_MS - 1000));
    act(() => void hook.result.current.add(crate('house')));
    await flush();
    expect(hook.result.current.downloads).toEqual([
      record({ crateName: 'Starter · house', state: 'downloading' }),
    ]);
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(hook.result.current.downloads.map((d) => d.state)).toEqual(['downloading']);

    act(() => channel.emit(EVENT, record({ state: 'failed', error: 'again' })));
    await act(async () => vi.advanceTimersByTimeAsync(FAILED_SHOWN_MS));
    expect(hook.result.current.downloads).toEqual([]);
    expect(hook.result.current.progress).toEqual({});
  });

  it('removes a cancelled entry at once and keeps a done one out of the strip', async () => {
    const channel = mockCommandChannel({});
    const hook = mount();
    await flush();
    act(() => channel.emit(EVENT, record({ id: 'folder-1', crateName: 'Techno' })));
    act(() => channel.emit(EVENT, record({ state: 'done', received: 1000 })));
    expect(hook.result.current.downloads.map((d) => d.id)).toEqual(['folder-1']);
    act(() =>
      channel.emit(EVENT, record({ id: 'folder-1', state: 'cancelled', error: 'cancelled' })),
    );
    await flush();
    expect(hook.result.current.downloads).toEqual([]);
    expect(Object.keys(hook.result.current.progress)).toEqual(['house']);
  });

  // The fault: a download refused before the native side sent any record (no crate
  // folder yet) left its optimistic entry at 0 % with a cancel that stopped nothing.
  it.each([
    ['a bad name', 'Invalid crate or track name'],
    ['an archive the manifest does not list', 'The starter crate manifest is invalid'],
    ['a download already running', 'Error: This crate is already downloading'],
  ])('turns a refusal for %s into a failure with its text', async (_, text) => {
    mockCommandChannel({ download_starter_crate: refuse(text) });
    const hook = mount();
    await flush();
    act(() => void hook.result.current.add(crate('house')));
    await flush();
    expect(hook.result.current.downloads).toEqual([
      record({
        crateName: 'Starter · house',
        totalBytes: 0,
        state: 'failed',
        error: text.replace(/^Error: /, ''),
      }),
    ]);
    await act(async () => vi.advanceTimersByTimeAsync(FAILED_SHOWN_MS));
    expect(hook.result.current.downloads).toEqual([]);
  });

  it('leaves a refusal that came after the records to them', async () => {
    const answer = deferred<string>();
    const channel = mockCommandChannel({ download_starter_crate: () => answer.promise });
    const hook = mount();
    await flush();
    act(() => void hook.result.current.add(crate('house')));
    await flush();
    act(() => channel.emit(EVENT, record({ state: 'cancelled', error: 'cancelled' })));
    answer.reject(new Error('cancelled'));
    await flush();
    expect(hook.result.current.downloads).toEqual([]);
  });

  it('downloads the kit one crate at a time, on past a failure, and calls back each success', async () => {
    const pending: Record<string, ReturnType<typeof deferred<string>>> = {};
    const channel = mockCommandChannel({
      starter_crates_manifest: MANIFEST,
      download_starter_crate: (args: Record<string, unknown>) => {
        const id = args.id as string;
        pending[id] = deferred<string>();
        return pending[id].promise;
      },
    });
    const onDone = vi.fn();
    const hook = mount(false, onDone);
    await flush();
    act(() => void hook.result.current.addKit());
    await flush();
    expect(hook.result.current.kitBusy).toBe(true);
    expect(channel.argsOf('download_starter_crate').map((a) => a.id)).toEqual(['house']);
    expect(channel.argsOf('download_starter_crate')[0]).toEqual({
      id: 'house',
      name: 'Starter · house',
      zip: MANIFEST.crates[0].zip,
      order: ['house.mp3'],
    });
    act(() => void hook.result.current.addKit()); // busy: nothing more
    pending.house.reject('The crate archive held no tracks');
    await flush();
    expect(channel.argsOf('download_starter_crate').map((a) => a.id)).toEqual(['house', 'techno']);
    pending.techno.resolve('Techno');
    await flush();
    expect(onDone.mock.calls).toEqual([[MANIFEST.crates[1], 'Techno']]);
    expect(hook.result.current.kitBusy).toBe(false);
    expect(hook.result.current.manifest).toEqual(MANIFEST);
  });

  it("keeps the kit's failure text until the next try, which clears it", async () => {
    let offline = true;
    mockCommandChannel({
      starter_crates_manifest: () =>
        offline ? refuse('Starter crates are unavailable offline') : { crates: [] },
    });
    const hook = mount(false, vi.fn());
    await flush();
    expect(hook.result.current.kitError).toBeNull();
    act(() => void hook.result.current.addKit());
    await flush();
    expect(hook.result.current.kitBusy).toBe(false);
    expect(hook.result.current.kitError).toBe('Starter crates are unavailable offline');
    offline = false;
    act(() => void hook.result.current.addKit());
    expect(hook.result.current.kitError).toBeNull();
    await flush();
    expect(hook.result.current.kitError).toBeNull();
  });

  it('routes cancels by id and does nothing for a crate already downloading', async () => {
    const channel = mockCommandChannel({
      cancel_folder_import: null,
      cancel_starter_crate: null,
      download_starter_crate: () => new Promise(() => undefined),
    });
    const hook = mount();
    await flush();
    act(() => {
      hook.result.current.cancel('folder-3f2a');
      hook.result.current.cancel('house');
    });
    act(() => void hook.result.current.add(crate('techno')));
    act(() => void hook.result.current.add(crate('techno')));
    await flush();
    expect(channel.calls.map((call) => [call.name, call.args.id])).toEqual([
      ['cancel_folder_import', 'folder-3f2a'],
      ['cancel_starter_crate', 'house'],
      ['download_starter_crate', 'techno'],
    ]);
  });
});
