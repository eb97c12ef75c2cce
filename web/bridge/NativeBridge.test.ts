import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from './mockCommandChannel';
import * as bridge from './NativeBridge';
import type { PreviewItem, StarterCrate } from './types';

const item: PreviewItem = {
  id: 'v1',
  title: 'Song',
  url: 'https://www.youtube.com/watch?v=v1',
  duration: 200,
  already_imported: false,
};

const zip = { url: 'https://crates.example/house.zip', size: 1234, sha256: 'ab'.repeat(32) };

const crate = (tracks: StarterCrate['tracks']): StarterCrate => ({
  id: 'house',
  name: 'House Starter',
  description: 'Four-on-the-floor',
  zip,
  tracks,
  bpmRange: [120, 126],
});

// Answers the page checks before use must have their shape; the rest may be anything.
const CHECKED_ANSWERS: Record<string, unknown> = {
  import_jobs: [],
  search_online: [],
  preview_import: {
    source_url: 'https://soundcloud.com/x',
    title: 'Set',
    item_count: 0,
    estimated_bytes: 0,
    available_bytes: 0,
    already_imported: 0,
    items: [],
  },
  starter_crates_manifest: { crates: [] },
};

describe('command wrappers', () => {
  // Each row: the call, the command it must send, and exactly the keys it must send.
  it.each([
    [() => bridge.listCrates(), 'list_crates', {}],
    [() => bridge.libraryStamp(), 'library_stamp', {}],
    [
      () => bridge.setNativeShortcutsEnabled(false),
      'set_native_shortcuts_enabled',
      { enabled: false },
    ],
    [() => bridge.createCrate(' Warmup '), 'create_crate', { name: ' Warmup ' }],
    [() => bridge.renameCrate('A', 'B'), 'rename_crate', { crateName: 'A', newName: 'B' }],
    [() => bridge.deleteCrate('A'), 'delete_crate', { crateName: 'A' }],
    [() => bridge.deleteTrack('A', 't.mp3'), 'delete_track', { crateName: 'A', track: 't.mp3' }],
    [
      () => bridge.renameTrack('A', 't.mp3', 'u'),
      'rename_track',
      { crateName: 'A', track: 't.mp3', newName: 'u' },
    ],
    [
      () => bridge.copyTrackToCrate('A', 'B', 't.mp3'),
      'copy_track_to_crate',
      { sourceCrate: 'A', targetCrate: 'B', track: 't.mp3' },
    ],
    [
      () => bridge.moveTrackToCrate('A', 'B', 't.mp3'),
      'move_track_to_crate',
      { sourceCrate: 'A', targetCrate: 'B', track: 't.mp3' },
    ],
    [
      () => bridge.reorderTracks('A', ['b.mp3', 'a.mp3']),
      'reorder_tracks',
      { crateName: 'A', tracks: ['b.mp3', 'a.mp3'] },
    ],
    [() => bridge.importJobs(), 'import_jobs', {}],
    [
      () => bridge.analyzeBeats('A', 't.mp3'),
      'analyze_beats',
      { crateName: 'A', track: 't.mp3', priority: false },
    ],
    [
      () => bridge.analyzeBeats('A', 't.mp3', true),
      'analyze_beats',
      { crateName: 'A', track: 't.mp3', priority: true },
    ],
    [() => bridge.searchOnline('daft punk'), 'search_online', { query: 'daft punk' }],
    [
      () => bridge.previewImport('https://soundcloud.com/x', 'A', true),
      'preview_import',
      { url: 'https://soundcloud.com/x', crateName: 'A', playlist: true },
    ],
    [
      () => bridge.startImport('https://y/list', 'Mix', 'A', [item]),
      'start_import',
      { sourceUrl: 'https://y/list', title: 'Mix', crateName: 'A', items: [item] },
    ],
    [() => bridge.pauseImport(1700000000123), 'pause_import', { id: 1700000000123 }],
    [() => bridge.cancelImport(1700000000123), 'cancel_import', { id: 1700000000123 }],
    [() => bridge.resumeImport(1700000000123), 'resume_import', { id: 1700000000123 }],
    [() => bridge.starterCratesManifest(), 'starter_crates_manifest', {}],
    [
      () =>
        bridge.downloadStarterCrate(
          crate([
            { file: 'b.mp3', bpm: 124, key: 'A minor' },
            { file: 'a.mp3', bpm: 122, key: 'C major' },
          ]),
        ),
      'download_starter_crate',
      { id: 'house', name: 'House Starter', zip, order: ['b.mp3', 'a.mp3'] },
    ],
    [
      () => bridge.downloadStarterCrate(crate([])),
      'download_starter_crate',
      { id: 'house', name: 'House Starter', zip, order: [] },
    ],
    [() => bridge.cancelStarterCrate('house'), 'cancel_starter_crate', { id: 'house' }],
    [() => bridge.pickMusicFolder(), 'pick_music_folder', {}],
    [
      () => bridge.importFolder('/home/u/Music/Set'),
      'import_folder',
      { path: '/home/u/Music/Set' },
    ],
    [() => bridge.cancelFolderImport('folder-1'), 'cancel_folder_import', { id: 'folder-1' }],
    [() => bridge.pickMusicFiles(), 'pick_music_files', {}],
    [
      () => bridge.addToCrate('A', ['/x/a.mp3', '/x/dir']),
      'add_to_crate',
      { crateName: 'A', paths: ['/x/a.mp3', '/x/dir'] },
    ],
    [() => bridge.onboardingState(), 'onboarding_state', {}],
    [() => bridge.setOnboardingGuide('done'), 'set_onboarding_guide', { guide: 'done' }],
  ])('%#: sends %s', async (call, name, args) => {
    const channel = mockCommandChannel({ [name]: CHECKED_ANSWERS[name] ?? null });
    await call();
    expect(channel.calls.map(({ name, args }) => ({ name, args }))).toEqual([{ name, args }]);
  });

  it('resolves with the value and rejects with the text, unchanged', async () => {
    const crates = [{ name: 'Warmup', tracks: ['a.mp3'] }];
    mockCommandChannel({
      list_crates: crates,
      delete_crate: refuse('This crate cannot be deleted'),
    });
    await expect(bridge.listCrates()).resolves.toEqual(crates);
    await expect(bridge.deleteCrate('Live Crate')).rejects.toBe('This crate cannot be deleted');
  });
});

describe('readTrack', () => {
  it('views the received buffer in place', async () => {
    const bytes = new Uint8Array([0x49, 0x44, 0x33]).buffer;
    mockCommandChannel({ read_track: bytes }, { rawInvoke: true });
    const view = await bridge.readTrack('A', 't.mp3');
    expect(view).toBeInstanceOf(Uint8Array);
    expect(view.buffer).toBe(bytes);
    expect([...view]).toEqual([0x49, 0x44, 0x33]);
  });

  it('resolves an empty file as an empty byte array', async () => {
    mockCommandChannel({ read_track: new ArrayBuffer(0) });
    expect((await bridge.readTrack('A', 'empty.mp3')).length).toBe(0);
  });
});

describe('event listeners', () => {
  it.each([
    ['listenTransportKey', bridge.listenTransportKey, 'corvalane-transport-key'],
    ['listenStarterCrate', bridge.listenStarterCrate, 'corvalane-starter-crate'],
  ] as const)('%s hands over the payload of %s until removed', async (_, listenTo, event) => {
    const channel = mockCommandChannel();
    const handler = vi.fn();
    const remove = await listenTo(handler);
    channel.emit(event, { sequence: 1 });
    await remove();
    channel.emit(event, { sequence: 2 });
    expect(handler.mock.calls).toEqual([[{ sequence: 1 }]]);
  });
});
