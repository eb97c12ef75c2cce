import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { TrackLabel } from './TrackLabel';
import { cleanTrackName, recentPlayKey } from './trackName';

describe('cleanTrackName', () => {
  it.each([
    ['Artist - Title [aB3_x-9Q].mp3', 'Artist - Title'],
    ['Title [ab].mp3', 'Title [ab]'], // too short for a download tag
    ['Title[abcdef]', 'Title'], // a tag needs no space before it
    ['Title [abcdefghijklmnopqrstuvwxyz0123456].mp3', 'Title [abcdefghijklmnopqrstuvwxyz0123456]'], // 33: too long
    ['Title [ab cdef].mp3', 'Title [ab cdef]'],
    ['a.b.c.flac', 'a.b.c'],
    ['Track.', 'Track.'],
    ['.mp3', ''],
    ['  Spaced Out  .wav', 'Spaced Out'],
    ['Café – Noël 🎧.ogg', 'Café – Noël 🎧'],
  ])('%j shows as %j', (file, name) => expect(cleanTrackName(file)).toBe(name));
});

describe('recentPlayKey', () => {
  it('is the display name in capitals, shared across case, extension and tag', () => {
    expect(recentPlayKey('Song.mp3')).toBe('SONG');
    expect(recentPlayKey('song.wav')).toBe('SONG');
    expect(recentPlayKey('Song [abcdef12].m4a')).toBe('SONG');
    expect(recentPlayKey('Mr. X - Intro.mp3')).toBe('MR. X - INTRO');
  });
});

describe('TrackLabel', () => {
  const parts = (track: string) => {
    const { container } = render(<TrackLabel track={track} art={<i className="art" />} />);
    const label = container.querySelector('b.track-label')!;
    return [...label.children].map((child) => `${child.className}:${child.textContent}`);
  };

  it.each([
    ['Artist - Title [aB3_x-9Q].mp3', ['art:', 'track-artist:Artist', 'track-title:Title']],
    ['- Intro.mp3', ['art:', 'track-title:- Intro']],
    ['No Artist.mp3', ['art:', 'track-title:No Artist']],
    ['A - B - C.mp3', ['art:', 'track-artist:A', 'track-title:B - C']],
  ])('%j', (track, expected) => expect(parts(track)).toEqual(expected));
});
