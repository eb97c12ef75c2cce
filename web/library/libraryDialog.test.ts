import { beforeEach, describe, expect, it, vi } from 'vitest';
import { lookupTrackBpm } from '../analysis/trackStore';
import { fillStorage } from '../storage/fillStorage';
import { resetPageStorage } from '../storage/pageStorage';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import {
  renamedTrackFile,
  submitLibraryDialog,
  type DialogEffects,
  type LibraryDialog,
} from './libraryDialog';

const dialogOf = (fields: Partial<LibraryDialog>): LibraryDialog => ({
  action: 'rename',
  kind: 'track',
  name: 'Song.mp3',
  crate: 'House',
  value: '',
  target: '',
  ...fields,
});

/** The browser around a dialog: its status history, the dialog's fate, listings, positions. */
function browser(active = 2, selected = 3) {
  const seen = {
    statuses: [] as string[],
    dialog: 'open' as 'open' | 'closed',
    listings: [] as (string | undefined)[][],
    active,
    selected,
  };
  const apply = (position: number, update: number | ((position: number) => number)) =>
    typeof update === 'function' ? update(position) : update;
  const effects: DialogEffects = {
    setStatus: (status) => seen.statuses.push(status),
    setDialog: (dialog) => {
      if (dialog === null) seen.dialog = 'closed';
    },
    refreshCrates: async (...names) => {
      seen.listings.push(names);
    },
    setActivePosition: (update) => (seen.active = apply(seen.active, update)),
    setSelectedPosition: (update) => (seen.selected = apply(seen.selected, update)),
  };
  return { seen, effects };
}

let channel: CommandChannel;
beforeEach(() => {
  localStorage.clear();
  channel = mockCommandChannel({
    rename_crate: ({ newName }: Record<string, unknown>) => newName,
    rename_track: ({ newName }: Record<string, unknown>) =>
      renamedTrackFile('x.mp3', newName as string),
    delete_crate: null,
    delete_track: null,
    copy_track_to_crate: ({ track }: Record<string, unknown>) => track,
    move_track_to_crate: ({ track }: Record<string, unknown>) => track,
  });
});

describe('submitting the library dialog', () => {
  it.each([
    {
      case: 'rename of a crate',
      dialog: { kind: 'crate', name: 'House', crate: 'House', value: '  Deep House ' },
      command: ['rename_crate', { crateName: 'House', newName: 'Deep House' }],
      statuses: ['RENAME IN PROGRESS', 'CRATE RENAMED'],
      listing: ['Deep House', undefined],
      stored: { 'corvalane-active-crate': 'Deep House' },
    },
    {
      case: 'rename of a crate to its own name',
      dialog: { kind: 'crate', name: 'House', crate: 'House', value: ' House ' },
      statuses: ['RENAME IN PROGRESS'],
    },
    {
      case: 'rename of a crate to nothing',
      dialog: { kind: 'crate', name: 'House', crate: 'House', value: '   ' },
      statuses: ['RENAME IN PROGRESS'],
    },
    {
      case: 'rename of a track, the extension added by the native side',
      dialog: { value: ' Tune ' },
      command: ['rename_track', { crateName: 'House', track: 'Song.mp3', newName: 'Tune' }],
      statuses: ['RENAME IN PROGRESS', 'TRACK RENAMED'],
      listing: ['House', 'Tune.mp3'],
      stored: { 'corvalane-active-track:House': 'Tune.mp3' },
    },
    {
      case: 'rename of a track left as proposed',
      dialog: { value: 'Song' },
      statuses: ['RENAME IN PROGRESS'],
    },
    {
      case: 'rename of a track with a dot in its name left as proposed',
      dialog: { name: 'Mr. X - Intro.mp3', value: 'Mr. X - Intro' },
      statuses: ['RENAME IN PROGRESS'],
    },
    {
      case: 'rename of a track to its full file name',
      dialog: { value: 'Song.mp3' },
      statuses: ['RENAME IN PROGRESS'],
    },
    {
      case: 'rename of a tagged track left as proposed: the tag goes',
      dialog: { name: 'Song [aB3_x-9Q].mp3', value: 'Song' },
      command: [
        'rename_track',
        { crateName: 'House', track: 'Song [aB3_x-9Q].mp3', newName: 'Song' },
      ],
      statuses: ['RENAME IN PROGRESS', 'TRACK RENAMED'],
      listing: ['House', 'Song.mp3'],
    },
    {
      case: 'rename of a track to nothing: the dialog stays',
      dialog: { value: '  ' },
      statuses: ['RENAME IN PROGRESS'],
      dialogAfter: 'open',
    },
    {
      case: 'key set by hand',
      dialog: { action: 'key', value: '8A' },
      statuses: ['KEY IN PROGRESS', 'KEY SET TO 8A'],
      stored: { 'corvalane-track-key:Song.mp3': '8A' },
    },
    {
      case: 'key left to detection',
      dialog: { action: 'key', value: '' },
      statuses: ['KEY IN PROGRESS', 'KEY WILL BE RE-DETECTED'],
      stored: { 'corvalane-track-key:Song.mp3': null },
    },
    {
      case: 'delete of a crate',
      dialog: { action: 'delete', kind: 'crate', name: 'House', crate: 'House' },
      command: ['delete_crate', { crateName: 'House' }],
      statuses: ['DELETE IN PROGRESS', 'CRATE DELETED'],
      listing: [undefined, undefined],
      positions: { active: 1, selected: 0 },
      stored: { 'corvalane-active-track:House': null },
    },
    {
      case: 'delete of a track',
      dialog: { action: 'delete' },
      command: ['delete_track', { crateName: 'House', track: 'Song.mp3' }],
      statuses: ['DELETE IN PROGRESS', 'TRACK DELETED'],
      listing: [undefined, undefined],
      positions: { active: 2, selected: 2 },
    },
    {
      case: 'copy',
      dialog: { action: 'copy', target: 'Techno' },
      command: [
        'copy_track_to_crate',
        { sourceCrate: 'House', targetCrate: 'Techno', track: 'Song.mp3' },
      ],
      statuses: ['COPY IN PROGRESS', 'COPIED TO TECHNO'],
      listing: [undefined, undefined],
      positions: { active: 2, selected: 3 },
    },
    {
      case: 'move',
      dialog: { action: 'move', target: 'Techno' },
      command: [
        'move_track_to_crate',
        { sourceCrate: 'House', targetCrate: 'Techno', track: 'Song.mp3' },
      ],
      statuses: ['MOVE IN PROGRESS', 'MOVED TO TECHNO'],
      listing: [undefined, undefined],
      positions: { active: 2, selected: 2 },
    },
  ] as const)(
    '$case',
    async ({ dialog, command, statuses, listing, stored, positions, ...rest }) => {
      localStorage.setItem('corvalane-track-key:Song.mp3', '3B');
      localStorage.setItem('corvalane-active-track:House', 'Song.mp3');
      const { seen, effects } = browser();
      await submitLibraryDialog(dialogOf(dialog as Partial<LibraryDialog>), effects);
      expect(channel.calls.map((call) => [call.name, call.args])).toEqual(command ? [command] : []);
      expect(seen.statuses).toEqual(statuses);
      expect(seen.dialog).toBe('dialogAfter' in rest ? rest.dialogAfter : 'closed');
      expect(seen.listings).toEqual(listing ? [listing] : []);
      expect({ active: seen.active, selected: seen.selected }).toEqual(
        positions ?? { active: 2, selected: 3 },
      );
      for (const [key, value] of Object.entries(stored ?? {})) {
        expect(localStorage.getItem(key)).toBe(value);
      }
    },
  );

  it('keeps the first crate active when the first crate is deleted', async () => {
    const { seen, effects } = browser(0, 4);
    await submitLibraryDialog(
      dialogOf({ action: 'delete', kind: 'crate', name: 'A', crate: 'A' }),
      effects,
    );
    expect([seen.active, seen.selected]).toEqual([0, 0]);
  });

  it.each([
    ['rename', 'crate', 'rename_crate', 'A crate with that name already exists'],
    ['rename', 'track', 'rename_track', 'A track with that name already exists'],
    ['delete', 'crate', 'delete_crate', 'This crate cannot be deleted'],
    ['delete', 'track', 'delete_track', 'Track not found'],
    ['copy', 'track', 'copy_track_to_crate', 'That track already exists in the destination crate'],
    ['move', 'track', 'move_track_to_crate', 'Source or destination crate not found'],
  ] as const)(
    'a refused %s of a %s keeps the dialog open and lists nothing',
    async (action, kind, command, text) => {
      channel.answer(command, refuse(`Error: ${text}`));
      const { seen, effects } = browser();
      const dialog = dialogOf({ action, kind, value: 'Other', target: 'Techno' });
      await submitLibraryDialog(dialog, effects);
      expect(seen.statuses.at(-1)).toBe(`${action.toUpperCase()} FAILED: ${text}`);
      expect([seen.dialog, seen.listings, seen.active, seen.selected]).toEqual(['open', [], 2, 3]);
      expect(dialog.value).toBe('Other');
    },
  );

  it("moves a renamed track's stored values to its new file name, and no other track's", async () => {
    const values = {
      'corvalane-track-bpm:Song.mp3': '124',
      'corvalane-track-bpm-engine:Song.mp3': 'METER_LINE',
      'corvalane-track-key:Song.mp3': '8A',
      'corvalane-track-lufs:Song.mp3': '-9.5',
      'corvalane-essentia:v6-multiband-bars:Song.mp3:0:0': '{"bpm":124}',
      'corvalane-track-bpm:XSong.mp3': '99',
    };
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
    await submitLibraryDialog(dialogOf({ value: 'Opener' }), browser().effects);
    const keys = Object.keys(values).map((key) =>
      key.endsWith('XSong.mp3') ? key : key.replace('Song.mp3', 'Opener.mp3'),
    );
    expect(keys.map((key) => localStorage.getItem(key))).toEqual(Object.values(values));
    expect(localStorage.getItem('corvalane-track-bpm:Song.mp3')).toBeNull();
  });
});

describe('the file name a track rename asks for', () => {
  it.each([
    ['Intro.mp3', 'Opening', 'Opening.mp3'],
    ['Intro.MP3', 'Opening', 'Opening.MP3'],
    ['Intro.mp3', 'Opening.wav', 'Opening.wav'],
    ['Intro.mp3', 'Opening.Flac', 'Opening.Flac'],
    ['Intro.mp3', 'Mix 1.5', 'Mix 1.5.mp3'],
    ['Mr. X - Intro.mp3', 'Mr. X - Intro', 'Mr. X - Intro.mp3'],
    ['Intro.mp3', 'Notes.txt', 'Notes.txt.mp3'],
    ['Intro.mp3', 'Song.', 'Song..mp3'],
    ['Intro.mp3', '.hidden', '.hidden.mp3'],
  ])('%s renamed to %s becomes %s', (current, newName, final) => {
    expect(renamedTrackFile(current, newName)).toBe(final);
  });
});

describe('a rename with the page storage full', () => {
  it('reports the rename done on disk as done, and the track keeps its values', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem('corvalane-track-bpm:Song.mp3', '124');
    fillStorage();
    const { seen, effects } = browser();
    await submitLibraryDialog(
      {
        action: 'rename',
        kind: 'track',
        name: 'Song.mp3',
        crate: 'House',
        value: 'Tune',
        target: '',
      },
      effects,
    );
    expect(seen.statuses).toEqual(['RENAME IN PROGRESS', 'TRACK RENAMED']);
    expect(seen.dialog).toBe('closed');
    expect(lookupTrackBpm('Tune.mp3')).toBe(124);
    localStorage.clear();
    resetPageStorage();
  });
});
