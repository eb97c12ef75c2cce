import { describe, expect, it } from 'vitest';
import {
  GUIDE_KEYBOARD_ROWS,
  GUIDE_SECTIONS,
  keyOwners,
  matchedKeys,
  needleOf,
  ownerClass,
  rowMatches,
} from './guideTables';

const rows = GUIDE_SECTIONS.flatMap((section) => section.rows);
const found = (query: string) =>
  rows.filter((row) => rowMatches(row, needleOf(query))).map((row) => row.action);

describe('the guide tables', () => {
  it('hold seven sections of 28 rows with unique actions', () => {
    expect(GUIDE_SECTIONS).toHaveLength(7);
    expect(new Set(rows.map((row) => row.action)).size).toBe(28);
  });

  it('colour every one of the 54 drawn keys by its owner', () => {
    const owners = keyOwners();
    const classes = GUIDE_KEYBOARD_ROWS.map((row) => row.map((cap) => ownerClass(owners.get(cap))));
    const g = 'own-g',
      a = 'own-a',
      b = 'own-b',
      u = 'unused';
    expect(classes).toEqual([
      [g, g, g, g, g, u, u, u, u, u, u],
      [g, a, a, a, a, a, b, b, b, b, b, b, b],
      [a, a, a, a, a, b, b, b, b, b, u],
      [g, a, a, a, a, a, a, b, b, b, b],
      // Off the Mac the bottom row reads ctrl (the ⌘ cap), super (⌃, unused), alt.
      [g, u, g, g, g, g, g, g],
    ]);
    expect(classes.flat()).toHaveLength(54);
  });

  it('marks J, K, [, ] and / as deck B and global, showing deck B', () => {
    const owners = keyOwners();
    for (const cap of ['J', 'K', '[', ']', '/'])
      expect([...owners.get(cap)!].sort()).toEqual(['b', 'g']);
  });
});

describe('guide search', () => {
  it.each([
    ['', 28],
    ['   ', 28],
  ])('%j matches every row and fades nothing', (query, count) => {
    expect(found(query)).toHaveLength(count);
    expect(matchedKeys(needleOf(query))).toBeNull();
  });

  it.each([
    ['BASS', ['Low (bass)']],
    ['bpm', ['Sync', 'Tempo']],
    ['youtube', ['Search YouTube']],
    ['esc', ['Everything off', 'Leave projector full screen', 'This guide']],
    ['zzz', []],
    ['ctrl', ['Search YouTube', 'Import from SoundCloud', 'This guide']],
    ['shift+;', ['Sync']],
  ])('%j finds %j', (query, actions) => {
    expect(found(query)).toEqual(actions);
  });

  it('finds "Show keys on the console" and "This guide" for cut, through "shortcuts"', () => {
    expect(found('cut')).toEqual(
      expect.arrayContaining(['Show keys on the console', 'This guide']),
    );
  });

  it('leaves only ⇧, A, ;, ↑ and ↓ unfaded for bpm, and nothing for a miss', () => {
    expect([...matchedKeys('bpm')!].sort()).toEqual([';', 'A', '↑', '↓', '⇧'].sort());
    expect(matchedKeys('zzz')!.size).toBe(0);
  });

  it('does not search the highlight keycaps', () => {
    expect(found('1–4')).toContain('Keep an effect on');
    expect(found('⇧/')).toEqual([]);
  });
});
