import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fillStorage } from './fillStorage';
import { GRID_BUDGET_CHARS, GRID_CACHE_PREFIX } from './gridCache';
import {
  itemKeys,
  readItem,
  removeItem,
  resetPageStorage,
  STORAGE_FULL_NOTE,
  writeItem,
} from './pageStorage';

const gridKey = (name: string) => `${GRID_CACHE_PREFIX}${name}:0:0`;
/** A stored grid about as long as a six-minute track's. */
const GRID_TEXT = 'g'.repeat(17_500);

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  localStorage.clear();
  resetPageStorage();
  vi.restoreAllMocks();
});

describe('the page storage when the web view refuses a write', () => {
  it('serves refused values from memory, says so once, and forgets them when removed', () => {
    localStorage.setItem('corvalane-track-bpm:a.mp3', '120');
    fillStorage();
    expect(() => localStorage.setItem('corvalane-active-crate', 'House')).toThrow();

    writeItem('corvalane-active-crate', 'House');
    writeItem('corvalane-track-bpm:a.mp3', '128');
    writeItem('corvalane-track-key:a.mp3', '8A');

    expect(readItem('corvalane-active-crate')).toBe('House');
    expect(readItem('corvalane-track-bpm:a.mp3')).toBe('128');
    expect(itemKeys()).toContain('corvalane-track-key:a.mp3');
    expect(warn.mock.calls).toEqual([[STORAGE_FULL_NOTE]]);
    removeItem('corvalane-track-bpm:a.mp3');
    expect(readItem('corvalane-track-bpm:a.mp3')).toBeNull();
  });

  it('makes room for a small value by dropping the least recently used grids first', () => {
    writeItem(gridKey('old.mp3'), GRID_TEXT);
    writeItem(gridKey('used.mp3'), GRID_TEXT);
    writeItem(gridKey('new.mp3'), GRID_TEXT);
    expect(readItem(gridKey('used.mp3'))).toBe(GRID_TEXT);
    fillStorage();

    writeItem('corvalane-track-key:a.mp3', '8A');
    writeItem('corvalane-track-lufs:a.mp3', '-9.3');

    expect(localStorage.getItem('corvalane-track-key:a.mp3')).toBe('8A');
    expect(localStorage.getItem(gridKey('old.mp3'))).toBeNull();
    expect(localStorage.getItem(gridKey('used.mp3'))).toBe(GRID_TEXT);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('the grid cache budget', () => {
  it('keeps the grids within their share, dropping the least recently used', () => {
    const fit = Math.floor(GRID_BUDGET_CHARS / (GRID_TEXT.length + gridKey('t0.mp3').length));
    for (let i = 0; i < fit; i++) writeItem(gridKey(`t${i}.mp3`), GRID_TEXT);
    readItem(gridKey('t0.mp3'));
    writeItem(gridKey('late.mp3'), GRID_TEXT);

    const grids = Object.keys(localStorage).filter((key) => key.startsWith(GRID_CACHE_PREFIX));
    expect(grids).toHaveLength(fit);
    expect(grids).toContain(gridKey('t0.mp3'));
    expect(grids).toContain(gridKey('late.mp3'));
    expect(grids).not.toContain(gridKey('t1.mp3'));
  });

  it('remembers the order of use across a restart', () => {
    writeItem(gridKey('a.mp3'), GRID_TEXT);
    writeItem(gridKey('b.mp3'), GRID_TEXT);
    readItem(gridKey('a.mp3'));
    resetPageStorage();
    fillStorage();
    writeItem('corvalane-track-key:c.mp3', '1A');
    expect(localStorage.getItem(gridKey('b.mp3'))).toBeNull();
    expect(localStorage.getItem(gridKey('a.mp3'))).toBe(GRID_TEXT);
  });
});
