import { describe, expect, it } from 'vitest';
import { dropOutcome, swappedOrder, type DropPlace } from './trackMoves';

const FIVE = ['1.mp3', '2.mp3', '3.mp3', '4.mp3', '5.mp3'];

describe('where a released drag puts a track', () => {
  const place = (fields: Partial<DropPlace>): DropPlace => ({
    crate: 'House',
    order: FIVE,
    dragged: '3.mp3',
    overTrack: null,
    overCrate: null,
    altKey: false,
    ...fields,
  });
  it.each([
    [
      'the third onto the first: first',
      { overTrack: '1.mp3' },
      { kind: 'reorder', order: ['3.mp3', '1.mp3', '2.mp3', '4.mp3', '5.mp3'] },
    ],
    [
      'the first onto the third: third',
      { dragged: '1.mp3', overTrack: '3.mp3' },
      { kind: 'reorder', order: ['2.mp3', '3.mp3', '1.mp3', '4.mp3', '5.mp3'] },
    ],
    [
      'the last onto the one before it',
      { dragged: '5.mp3', overTrack: '4.mp3' },
      { kind: 'reorder', order: ['1.mp3', '2.mp3', '3.mp3', '5.mp3', '4.mp3'] },
    ],
    ['its own row: nothing', { overTrack: '3.mp3' }, null],
    ["the active crate's tab: nothing", { overCrate: 'House' }, null],
    ['empty space: nothing', {}, null],
    ["the active crate's tab with Alt: nothing", { overCrate: 'House', altKey: true }, null],
    ['another tab: move', { overCrate: 'Techno' }, { kind: 'move', crate: 'Techno' }],
    [
      'another tab with Alt: copy',
      { overCrate: 'Techno', altKey: true },
      { kind: 'copy', crate: 'Techno' },
    ],
    ['a row the listing no longer has: nothing', { overTrack: 'gone.mp3' }, null],
  ] as const)('%s', (_, fields, outcome) => {
    expect(dropOutcome(place(fields))).toEqual(outcome);
  });
});

describe('a track moved one place by the keyboard', () => {
  it.each([
    [0, 1, ['2.mp3', '1.mp3', '3.mp3', '4.mp3', '5.mp3']],
    [4, -1, ['1.mp3', '2.mp3', '3.mp3', '5.mp3', '4.mp3']],
    [0, -1, null],
    [4, 1, null],
    [-1, 1, null],
  ] as const)('from place %i by %i', (at, step, order) => {
    expect(swappedOrder(FIVE, at, step)).toEqual(order);
  });
});
