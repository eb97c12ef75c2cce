import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_FX_SLOTS, loadFxSlots, saveFxSlots, stepFxTarget } from './fxSlots';

const KEY = 'corvalane-fx-slots';

beforeEach(() => localStorage.clear());

describe('loadFxSlots', () => {
  it.each([
    ['nothing stored', null, DEFAULT_FX_SLOTS],
    ['four kinds', '["gate","noise","roll","echo"]', ['gate', 'noise', 'roll', 'echo']],
    ['the same kind twice', '["echo","echo","reverb","roll"]', ['echo', 'echo', 'reverb', 'roll']],
    ['three kinds', '["filter","echo","reverb"]', DEFAULT_FX_SLOTS],
    ['five kinds', '["filter","echo","reverb","roll","gate"]', DEFAULT_FX_SLOTS],
    ['an unknown kind', '["filter","echo","reverb","wobble"]', DEFAULT_FX_SLOTS],
    ['a prototype name', '["filter","echo","reverb","toString"]', DEFAULT_FX_SLOTS],
    ['an object', '{"0":"filter"}', DEFAULT_FX_SLOTS],
    ['text that is not JSON', 'filter,echo', DEFAULT_FX_SLOTS],
  ])('%s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(loadFxSlots()).toEqual(expected);
  });

  it('gives a fresh copy of the defaults, so changing it changes nothing else', () => {
    const slots = loadFxSlots();
    slots[0] = 'gate';
    expect(DEFAULT_FX_SLOTS[0]).toBe('filter');
    expect(loadFxSlots()[0]).toBe('filter');
  });

  it('reads what saveFxSlots wrote; a refusing storage is ignored', () => {
    saveFxSlots(['filter', 'reverb', 'echo', 'roll']);
    expect(localStorage.getItem(KEY)).toBe('["filter","reverb","echo","roll"]');
    expect(loadFxSlots()).toEqual(['filter', 'reverb', 'echo', 'roll']);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    expect(() => saveFxSlots(['gate', 'gate', 'gate', 'gate'])).not.toThrow();
  });
});

describe('stepFxTarget', () => {
  it('cycles off, A, B, A + B forwards and backwards', () => {
    const forward = [null, 'A', 'B', 'AB', null] as const;
    for (let i = 0; i < 4; i += 1) {
      expect(stepFxTarget(forward[i], 1)).toBe(forward[i + 1]);
      expect(stepFxTarget(forward[i + 1], -1)).toBe(forward[i]);
    }
  });
});
