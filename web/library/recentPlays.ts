// Which tracks were started on a deck in the last five hours, so the library can mark
// them. Kept in the page's storage; a plain window event tells the library to look again.
import { readItem, writeItem } from '../storage/pageStorage';
import { useCallback, useEffect, useState } from 'react';
import { EMPTY_TRACK } from '../decks/deckTypes';
import { recentPlayKey } from './trackName';

export const RECENT_PLAYS_KEY = 'corvalane-recent-plays:v1';
/** Five hours: a play counts as recent while it is at most this old. */
export const RECENT_PLAY_WINDOW_MS = 18_000_000;
export const RECENT_PLAY_EVENT = 'corvalane-recent-play';
/** The library looks again this often, so marks expire while it is open. */
const RELOAD_MS = 60_000;

/** Recent-play key → time of the last start, in ms since the epoch. */
export type RecentPlays = Record<string, number>;

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The plays still recent; expired entries are dropped from storage. Empty on any failure. */
export function loadRecentPlays(now = Date.now()): RecentPlays {
  try {
    const stored: unknown = JSON.parse(readItem(RECENT_PLAYS_KEY) ?? '{}');
    if (!isPlainObject(stored)) return {};
    const plays: RecentPlays = {};
    let dropped = false;
    for (const [key, time] of Object.entries(stored)) {
      if (typeof time === 'number' && Number.isFinite(time) && time >= now - RECENT_PLAY_WINDOW_MS)
        plays[key] = time;
      else dropped = true;
    }
    if (dropped) writeItem(RECENT_PLAYS_KEY, JSON.stringify(plays));
    return plays;
  } catch {
    return {};
  }
}

/**
 * Records a start of the track a deck shows as `displayName` (already a display name, so
 * not cleaned again) and tells the library. An empty deck records nothing.
 */
export function recordRecentPlay(displayName: string, now = Date.now()): void {
  const key = displayName.trim().toUpperCase();
  if (!key || key === EMPTY_TRACK) return;
  const plays = loadRecentPlays(now);
  plays[key] = now;
  writeItem(RECENT_PLAYS_KEY, JSON.stringify(plays));
  window.dispatchEvent(new Event(RECENT_PLAY_EVENT));
}

/** A test, track file name → played recently, kept current by the event and a minute timer. */
export function useRecentlyPlayed(): (fileName: string) => boolean {
  const [plays, setPlays] = useState(() => loadRecentPlays());
  useEffect(() => {
    const reload = () => setPlays(loadRecentPlays());
    window.addEventListener(RECENT_PLAY_EVENT, reload);
    const timer = window.setInterval(reload, RELOAD_MS);
    return () => {
      window.removeEventListener(RECENT_PLAY_EVENT, reload);
      window.clearInterval(timer);
    };
  }, []);
  return useCallback((fileName: string) => Object.hasOwn(plays, recentPlayKey(fileName)), [plays]);
}
