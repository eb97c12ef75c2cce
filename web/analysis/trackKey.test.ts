import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectKey } from './keyDetection';
import { fillStorage } from '../storage/fillStorage';
import { resetPageStorage } from '../storage/pageStorage';
import { ensureTrackKey, storedKey } from './trackKey';

vi.mock('./keyDetection', () => ({ detectKey: vi.fn() }));

const buffer = {} as AudioBuffer;

beforeEach(() => {
  vi.mocked(detectKey).mockReset();
});
afterEach(() => {
  localStorage.clear();
  resetPageStorage();
});

describe('ensureTrackKey', () => {
  it('stores a detected key and tells the library', async () => {
    vi.mocked(detectKey).mockResolvedValue('8A');
    const heard = vi.fn();
    window.addEventListener('corvalane-bpm', heard);
    await ensureTrackKey('a.mp3', buffer);
    window.removeEventListener('corvalane-bpm', heard);
    expect(storedKey('a.mp3')).toBe('8A');
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('never detects again a key already stored, also one set by hand', async () => {
    localStorage.setItem('corvalane-track-key:a.mp3', '3B');
    await ensureTrackKey('a.mp3', buffer);
    expect(detectKey).not.toHaveBeenCalled();
    expect(storedKey('a.mp3')).toBe('3B');
  });

  it.each([
    ['no key', false],
    ['a failure', true],
  ])('stores nothing and stays silent on %s', async (_, fails) => {
    if (fails) vi.mocked(detectKey).mockRejectedValue('render failed');
    else vi.mocked(detectKey).mockResolvedValue(null);
    const heard = vi.fn();
    window.addEventListener('corvalane-bpm', heard);
    await expect(ensureTrackKey('b.mp3', buffer)).resolves.toBeUndefined();
    window.removeEventListener('corvalane-bpm', heard);
    expect(storedKey('b.mp3')).toBe('');
    expect(heard).not.toHaveBeenCalled();
  });

  it('reads no key for an empty name', () => {
    localStorage.setItem('corvalane-track-key:', '1A');
    expect(storedKey('')).toBe('');
  });
});

describe('the stored key', () => {
  it('keeps a detected key for the session when storage is full, and never rejects', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.mocked(detectKey).mockResolvedValue('8A');
    fillStorage();
    await expect(ensureTrackKey('a.mp3', buffer)).resolves.toBeUndefined();
    expect(storedKey('a.mp3')).toBe('8A');
  });

  it.each(['13A', '8a', 'C minor', '', ' 8A'])('drops %j and detects again', async (stored) => {
    localStorage.setItem('corvalane-track-key:a.mp3', stored);
    vi.mocked(detectKey).mockResolvedValue('5A');
    await ensureTrackKey('a.mp3', buffer);
    expect(storedKey('a.mp3')).toBe('5A');
  });
});
