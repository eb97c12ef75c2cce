import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from './mockCommandChannel';
import * as bridge from './NativeBridge';

const zip = { url: 'https://crates.example/house.zip', size: 1234, sha256: 'ab'.repeat(32) };
const tracks = [{ file: 'a.mp3', bpm: 124, key: 'A minor' }];
const house = { id: 'house', name: 'Starter · House', zip, tracks, bpmRange: [120, 126] };
const item = {
  id: 'v1',
  title: 'Song',
  url: 'https://y/v1',
  duration: 200,
  already_imported: false,
};
const job = {
  id: 7,
  source_url: 'https://y/list',
  title: 'Mix',
  crate_name: 'A',
  status: 'downloading',
  message: '',
  created_at: 1,
  items: [{ ...item, status: 'downloading', progress: 40 }],
};

describe('data from the network and from files', () => {
  // Each row: the command, its answer, and what the page gets (a crate list, or a refusal).
  it.each([
    ['a manifest without crates', { version: 1 }, 'refused'],
    ['a manifest that is no object', 'crates', 'refused'],
    ['a crate without tracks', { crates: [{ ...house, tracks: undefined }, house] }, ['house']],
    ['a crate without zip', { crates: [{ ...house, id: 'x', zip: undefined }, house] }, ['house']],
    ['a zip without size', { crates: [{ ...house, zip: { ...zip, size: 'big' } }] }, []],
    ['a track without file', { crates: [{ ...house, tracks: [{ bpm: 1, key: 'A minor' }] }] }, []],
    ['a sound manifest', { crates: [house] }, ['house']],
  ])('starter manifest: %s', async (_, answer, expected) => {
    mockCommandChannel({ starter_crates_manifest: answer });
    const loaded = bridge.starterCratesManifest();
    if (expected === 'refused') await expect(loaded).rejects.toBeDefined();
    else expect((await loaded).crates.map((crate) => crate.id)).toEqual(expected);
  });

  it.each([
    ['not a list', { items: [item] }, 'refused'],
    ['an item without title', [{ ...item, title: null }, item], 1],
    ['an item with a text duration', [{ ...item, duration: '3:20' }], 0],
  ])('search results: %s', async (_, answer, expected) => {
    mockCommandChannel({ search_online: answer });
    const found = bridge.searchOnline('daft punk');
    if (expected === 'refused') await expect(found).rejects.toBeDefined();
    else expect(await found).toHaveLength(Number(expected));
  });

  it('keeps import jobs and their events only when they have what the list reads', async () => {
    const channel = mockCommandChannel({ import_jobs: [job, { ...job, items: null }, 5] });
    expect(await bridge.importJobs()).toEqual([job]);
    const handler = vi.fn();
    await bridge.listenImport(handler);
    channel.emit('corvalane-import', { ...job, items: [{ title: 'x' }] });
    channel.emit('corvalane-import', { sequence: 1 });
    channel.emit('corvalane-import', job);
    expect(handler.mock.calls).toEqual([[job]]);
  });
});
