import { afterEach, describe, expect, it } from 'vitest';
import { GRID_RECENCY_KEY } from '../storage/gridCache';
import { lookupTrackBpm, moveTrackStorage } from './trackStore';

// The grid cache's order of use is bookkeeping, not a track's value.
const stored = () =>
  Object.fromEntries(Object.entries(localStorage).filter(([key]) => key !== GRID_RECENCY_KEY));

afterEach(() => localStorage.clear());

describe('moveTrackStorage', () => {
  it("moves the renamed track's keys and leaves another track's alone", () => {
    const before = {
      'corvalane-track-bpm:a.mp3': '128',
      'corvalane-track-bpm-engine:a.mp3': 'METER_LINE',
      'corvalane-track-key:a.mp3': '8A',
      'corvalane-track-lufs:a.mp3': '-9.3',
      'corvalane-bar-one:a.mp3': '1.25',
      'corvalane-essentia:v6-multiband-bars:a.mp3:0:0': '{"bpm":128}',
      'corvalane-essentia:v5-stable-kick-grid:a.mp3:123:456': '{"bpm":127}',
      // Another track whose name ends with the renamed one's name.
      'corvalane-track-bpm:xa.mp3': '90',
      'corvalane-essentia:v6-multiband-bars:xa.mp3:0:0': '{"bpm":90}',
      // Not ours.
      'other:a.mp3': 'x',
    };
    Object.entries(before).forEach(([key, value]) => localStorage.setItem(key, value));

    moveTrackStorage('a.mp3', 'b.mp3');

    expect(stored()).toEqual({
      'corvalane-track-bpm:b.mp3': '128',
      'corvalane-track-bpm-engine:b.mp3': 'METER_LINE',
      'corvalane-track-key:b.mp3': '8A',
      'corvalane-track-lufs:b.mp3': '-9.3',
      'corvalane-bar-one:b.mp3': '1.25',
      'corvalane-essentia:v6-multiband-bars:b.mp3:0:0': '{"bpm":128}',
      'corvalane-essentia:v5-stable-kick-grid:b.mp3:123:456': '{"bpm":127}',
      'corvalane-track-bpm:xa.mp3': '90',
      'corvalane-essentia:v6-multiband-bars:xa.mp3:0:0': '{"bpm":90}',
      'other:a.mp3': 'x',
    });
  });

  it('keeps everything when the name does not change', () => {
    localStorage.setItem('corvalane-track-key:a.mp3', '8A');
    moveTrackStorage('a.mp3', 'a.mp3');
    expect(stored()).toEqual({ 'corvalane-track-key:a.mp3': '8A' });
  });
});

describe('lookupTrackBpm', () => {
  it.each([
    ['128', 128],
    ['127.9', 127.9],
    ['55', 55],
    ['220', 220],
  ])('uses a stored %s', (text, bpm) => {
    localStorage.setItem('corvalane-track-bpm:t.mp3', text);
    expect(lookupTrackBpm('t.mp3')).toBe(bpm);
  });

  it.each(['300', '54.9', 'abc', '128 BPM', 'NaN', 'Infinity', '0', ''])(
    'removes a stored tempo of %j together with its engine',
    (text) => {
      localStorage.setItem('corvalane-track-bpm:bad.mp3', text);
      localStorage.setItem('corvalane-track-bpm-engine:bad.mp3', 'ESSENTIA');
      localStorage.setItem('corvalane-track-key:bad.mp3', '8A');
      expect(lookupTrackBpm('bad.mp3')).toBe(0);
      expect(stored()).toEqual({ 'corvalane-track-key:bad.mp3': '8A' });
    },
  );

  it('takes the first valid legacy tempo once per page load and stores it rounded', () => {
    localStorage.setItem('corvalane-essentia:v5-stable-kick-grid:old.mp3:1:2', 'not json');
    localStorage.setItem('corvalane-essentia:v5-stable-kick-grid:old.mp3:3:4', '{"bpm":400}');
    localStorage.setItem('corvalane-essentia:v5-stable-kick-grid:old.mp3:5:6', '{"bpm":123.456}');
    expect(lookupTrackBpm('old.mp3')).toBe(123.5);
    expect(localStorage.getItem('corvalane-track-bpm:old.mp3')).toBe('123.5');
    expect(localStorage.getItem('corvalane-track-bpm-engine:old.mp3')).toBeNull();
  });

  it('looks through the legacy entries of a name only once', () => {
    expect(lookupTrackBpm('late.mp3')).toBe(0);
    localStorage.setItem('corvalane-essentia:v5-stable-kick-grid:late.mp3:1:2', '{"bpm":100}');
    expect(lookupTrackBpm('late.mp3')).toBe(0);
  });
});
