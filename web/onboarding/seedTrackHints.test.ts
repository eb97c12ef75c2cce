import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { seedTrackHints } from './seedTrackHints';

const stored = () => Object.fromEntries(Object.entries(localStorage));

let announced: ReturnType<typeof vi.fn<() => void>>;
beforeEach(() => {
  localStorage.clear();
  announced = vi.fn();
  window.addEventListener('corvalane-bpm', announced);
});
afterEach(() => window.removeEventListener('corvalane-bpm', announced));

describe('seedTrackHints', () => {
  it('stores tempo rounded to 0.1 and the Camelot key, then announces once', () => {
    seedTrackHints([
      { file: 'Warm Up.mp3', bpm: 122, key: 'A minor' },
      { file: 'Night Shift.mp3', bpm: 123.96, key: 'D minor' },
      { file: 'Bright.mp3', bpm: 128.04, key: 'Db major' },
    ]);
    expect(stored()).toEqual({
      'corvalane-track-bpm:Warm Up.mp3': '122',
      'corvalane-track-key:Warm Up.mp3': '8A',
      'corvalane-track-bpm:Night Shift.mp3': '124',
      'corvalane-track-key:Night Shift.mp3': '7A',
      'corvalane-track-bpm:Bright.mp3': '128',
      'corvalane-track-key:Bright.mp3': '3B',
    });
    expect(announced).toHaveBeenCalledOnce();
  });

  it('never overwrites a stored tempo or key', () => {
    localStorage.setItem('corvalane-track-bpm:a.mp3', '121.5');
    localStorage.setItem('corvalane-track-key:a.mp3', '11B');
    localStorage.setItem('corvalane-track-bpm:b.mp3', '');
    seedTrackHints([
      { file: 'a.mp3', bpm: 122, key: 'A minor' },
      { file: 'b.mp3', bpm: 124, key: 'D minor' },
    ]);
    expect(stored()).toEqual({
      'corvalane-track-bpm:a.mp3': '121.5',
      'corvalane-track-key:a.mp3': '11B',
      'corvalane-track-bpm:b.mp3': '124',
      'corvalane-track-key:b.mp3': '7A',
    });
  });

  it('stores nothing it cannot read', () => {
    seedTrackHints([
      { file: 'spaceless.mp3', bpm: 300, key: 'Aminor' },
      { file: 'noscale.mp3', bpm: 54.9, key: 'A ' },
      { file: 'nonote.mp3', bpm: Number.NaN, key: 'H minor' },
    ]);
    expect(stored()).toEqual({});
  });

  it('announces an empty list too', () => {
    seedTrackHints([]);
    expect(announced).toHaveBeenCalledOnce();
  });
});
