import { afterEach, describe, expect, it, vi } from 'vitest';
import { fillStorage } from '../storage/fillStorage';
import { resetPageStorage } from '../storage/pageStorage';
import { autoGainDb, storedLufs, trackLoudness } from './loudness';

afterEach(() => localStorage.clear());

describe('autoGainDb', () => {
  it.each([
    [-9.3, -4.7],
    [-14, 0],
    [-30, 6],
    [-70, 6],
    [0, -12],
  ])('trims a track at %f LUFS by %f dB', (lufs, db) => {
    expect(autoGainDb(lufs)).toBeCloseTo(db, 10);
  });
});

describe('storedLufs', () => {
  it.each([
    ['-9.3', -9.3],
    ['-14.0', -14],
    ['-70.0', -70],
    ['0', null],
    ['0.0', null],
    ['3.1', null],
    ['loud', null],
    ['', null],
    ['-Infinity', null],
  ])('reads %j as %s', (text, lufs) => {
    localStorage.setItem('corvalane-track-lufs:t.mp3', text);
    expect(storedLufs('t.mp3')).toBe(lufs);
  });

  it('is null without a stored value', () => {
    expect(storedLufs('none.mp3')).toBeNull();
  });
});

describe('trackLoudness', () => {
  it('uses a stored value without measuring', async () => {
    localStorage.setItem('corvalane-track-lufs:t.mp3', '-14.0');
    // jsdom has no offline render: a measurement would fail and give null.
    await expect(trackLoudness('t.mp3', {} as AudioBuffer)).resolves.toBe(-14);
  });

  it('gives null and stores nothing when the render fails, replacing nothing valid', async () => {
    localStorage.setItem('corvalane-track-lufs:t.mp3', '0.0');
    await expect(trackLoudness('t.mp3', {} as AudioBuffer)).resolves.toBeNull();
    expect(localStorage.getItem('corvalane-track-lufs:t.mp3')).toBe('0.0');
  });
});

/** An offline render that answers every sample at one level, as a steady tone would. */
class SteadyRender {
  constructor(
    readonly channels: number,
    readonly length: number,
  ) {}
  createBufferSource = () => ({ connect: (next: unknown) => next, start: () => undefined });
  createBiquadFilter = () => ({
    frequency: { value: 0 },
    gain: { value: 0 },
    Q: { value: 0 },
    connect: (next: unknown) => next,
  });
  destination = {};
  startRendering = async () => {
    const samples = new Float32Array(this.length).fill(0.1);
    return { length: this.length, getChannelData: () => samples };
  };
}

describe('trackLoudness with the page storage full', () => {
  afterEach(() => {
    localStorage.clear();
    resetPageStorage();
    vi.unstubAllGlobals();
  });

  it('resolves with the measurement and keeps it for the session', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.stubGlobal('OfflineAudioContext', SteadyRender);
    fillStorage();
    const lufs = await trackLoudness('t.mp3', { duration: 2 } as AudioBuffer);
    expect(lufs).toBeCloseTo(-0.691 + 10 * Math.log10(0.02), 3);
    expect(storedLufs('t.mp3')).toBe(Number(lufs!.toFixed(1)));
  });
});
