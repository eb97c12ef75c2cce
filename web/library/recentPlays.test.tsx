import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  loadRecentPlays,
  RECENT_PLAY_EVENT,
  RECENT_PLAY_WINDOW_MS,
  RECENT_PLAYS_KEY,
  recordRecentPlay,
  useRecentlyPlayed,
} from './recentPlays';

const NOW = 1_800_000_000_000;
const stored = () => JSON.parse(localStorage.getItem(RECENT_PLAYS_KEY)!);

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('recent-play window', () => {
  it.each([
    ['just now', NOW, true],
    ['exactly the window old', NOW - RECENT_PLAY_WINDOW_MS, true],
    ['a millisecond older', NOW - RECENT_PLAY_WINDOW_MS - 1, false],
    ['not a number', '12', false],
    ['not finite', null, false],
  ])('a play %s is kept: %s', (_, time, kept) => {
    localStorage.setItem(RECENT_PLAYS_KEY, JSON.stringify({ SONG: time, OTHER: NOW }));
    expect(loadRecentPlays(NOW)).toEqual(kept ? { SONG: time, OTHER: NOW } : { OTHER: NOW });
    // The store is rewritten only when an entry was dropped.
    expect(stored()).toEqual(kept ? { SONG: time, OTHER: NOW } : { OTHER: NOW });
  });

  it('reads unparsable or missing text as no plays, without writing', () => {
    localStorage.setItem(RECENT_PLAYS_KEY, '{oops');
    expect(loadRecentPlays(NOW)).toEqual({});
    expect(localStorage.getItem(RECENT_PLAYS_KEY)).toBe('{oops');
    localStorage.setItem(RECENT_PLAYS_KEY, '[1]');
    expect(loadRecentPlays(NOW)).toEqual({});
    localStorage.removeItem(RECENT_PLAYS_KEY);
    expect(loadRecentPlays(NOW)).toEqual({});
  });
});

describe('recordRecentPlay', () => {
  it('stores the deck label under its upper-case key and tells the library', () => {
    localStorage.setItem(RECENT_PLAYS_KEY, 'not json');
    const heard = vi.fn();
    window.addEventListener(RECENT_PLAY_EVENT, heard);
    recordRecentPlay(' Mr. X - Intro ', NOW);
    window.removeEventListener(RECENT_PLAY_EVENT, heard);
    expect(stored()).toEqual({ 'MR. X - INTRO': NOW });
    expect(heard).toHaveBeenCalledOnce();
  });

  it.each(['NO SIGNAL', '   '])('records nothing for %j', (label) => {
    const heard = vi.fn();
    window.addEventListener(RECENT_PLAY_EVENT, heard);
    recordRecentPlay(label, NOW);
    window.removeEventListener(RECENT_PLAY_EVENT, heard);
    expect(localStorage.getItem(RECENT_PLAYS_KEY)).toBeNull();
    expect(heard).not.toHaveBeenCalled();
  });
});

describe('useRecentlyPlayed', () => {
  it('marks a track a deck started, in any crate, case or extension, and lets marks expire', () => {
    vi.useFakeTimers({ now: NOW });
    const { result } = renderHook(() => useRecentlyPlayed());
    expect(result.current('Mr. X - Intro.mp3')).toBe(false);
    act(() => recordRecentPlay('MR. X - INTRO'));
    expect(result.current('Mr. X - Intro.mp3')).toBe(true);
    expect(result.current('mr. x - intro [abcdef].wav')).toBe(true);
    expect(result.current('Other.mp3')).toBe(false);
    act(() => vi.advanceTimersByTime(RECENT_PLAY_WINDOW_MS + 60_000));
    expect(result.current('Mr. X - Intro.mp3')).toBe(false);
  });
});
