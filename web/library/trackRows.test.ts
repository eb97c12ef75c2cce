import { beforeEach, describe, expect, it } from 'vitest';
import { harmonicReference, shownRows, type TrackSort } from './trackRows';

const store = (file: string, bpm?: number, key?: string) => {
  if (bpm !== undefined) localStorage.setItem(`corvalane-track-bpm:${file}`, String(bpm));
  if (key !== undefined) localStorage.setItem(`corvalane-track-key:${file}`, key);
};

beforeEach(() => localStorage.clear());

describe('shown rows', () => {
  // crate order, stored [file, bpm, key], reference track, sort → rows shown
  it.each<
    [string, string[], [string, number?, string?][], string | undefined, TrackSort, string[]]
  >([
    ['crate order', ['c', 'a', 'b'], [['a', 128]], undefined, 'serial', ['c', 'a', 'b']],
    [
      'tempo, missing tempi last and by name',
      ['nb', 'fast', 'na', 'slow', 'bad'],
      [
        ['fast', 140],
        ['slow', 90],
        ['bad', 300],
      ],
      undefined,
      'bpm',
      ['slow', 'fast', 'bad', 'na', 'nb'],
    ],
    [
      'equal tempi by name',
      ['z', 'y'],
      [
        ['z', 120],
        ['y', 120],
      ],
      undefined,
      'bpm',
      ['y', 'z'],
    ],
    [
      'key without a reference: 1A before 1B before 12A, missing keys last, then tempo',
      ['none', '12A', '1B', '1A slow', '1A fast', 'junk'],
      [
        ['12A', 0, '12A'],
        ['1B', 0, '1B'],
        ['1A slow', 90, '1A'],
        ['1A fast', 0, '1A'],
        ['junk', 100, '13A'],
      ],
      undefined,
      'key',
      ['1A slow', '1A fast', '1B', '12A', 'junk', 'none'],
    ],
    [
      'key with a reference: rank, then tempo distance, no tempo as 999 away',
      ['far', 'perfect', 'lift far', 'lift near', 'lift none', 'clash', 'ref'],
      [
        ['ref', 124, '8A'],
        ['far', 124, '3B'],
        ['perfect', 100, '8A'],
        ['lift far', 140, '9A'],
        ['lift near', 126, '9A'],
        ['lift none', undefined, '9A'],
        ['clash', 124, '2A'],
      ],
      'ref',
      'key',
      ['perfect', 'lift near', 'lift far', 'lift none', 'far', 'clash', 'ref'],
    ],
  ])('%s', (_, tracks, stored, referenceTrack, sort, expected) => {
    for (const [file, bpm, key] of stored) store(file, bpm, key);
    const rows = shownRows(tracks, '', sort, harmonicReference(referenceTrack));
    expect(rows.map((row) => row.file)).toEqual(expected);
  });

  it('marks rows against the reference key, never the reference track itself', () => {
    store('ref.mp3', 124, '8A');
    store('up.mp3', undefined, '9A');
    store('twin.mp3', undefined, '8A');
    const rows = shownRows(
      ['ref.mp3', 'up.mp3', 'twin.mp3'],
      '',
      'serial',
      harmonicReference('ref.mp3'),
    );
    expect(rows.map((row) => row.mark)).toEqual([
      null,
      { rank: 1, label: '+1 LIFT' },
      { rank: 0, label: 'PERFECT' },
    ]);
  });
});
