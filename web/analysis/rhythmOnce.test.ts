import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeWorker, postedWorker } from './fakeWorker';
import { analyzeRhythmOnce } from './rhythmOnce';
import { pcmBuffer } from './testSignals';

const GRID = {
  beats: [0.5, 1, 1.5, 2],
  downbeats: [0.5],
  bpm: 120,
  kickConfidence: 0.5,
  barConfidence: 0.25,
  gridOffset: 0.01,
  engine: 'ESSENTIA',
};

/** One second of stereo at 48 kHz. */
const buffer = () => pcmBuffer([new Float32Array(48000), new Float32Array(48000)], 48000);

beforeEach(installFakeWorker);
afterEach(() => vi.useRealTimers());

describe('analyzeRhythmOnce', () => {
  it('posts the mono samples at 44.1 kHz with duration and reference, and resolves with the grid', async () => {
    const pending = analyzeRhythmOnce(buffer(), 127.5);
    const worker = await postedWorker();
    expect(worker.url).toBe('/beat-worker.js');
    expect(worker.options).toEqual({ type: 'module' });
    const { message, transfer } = worker.posted[0];
    expect(message).toMatchObject({ duration: 1, referenceBpm: 127.5 });
    expect((message.samples as Float32Array).length).toBe(44100);
    expect(transfer).toEqual([(message.samples as Float32Array).buffer]);
    worker.reply({ id: worker.lastId + 1, status: 'error', error: 'another request' });
    worker.reply({ id: worker.lastId, status: 'essentia' });
    worker.reply({ id: worker.lastId, status: 'done', ...GRID, bpm: '120' });
    await expect(pending).resolves.toEqual({
      bpm: 120,
      beats: GRID.beats,
      downbeats: GRID.downbeats,
      kickConfidence: 0.5,
      barConfidence: 0.25,
      gridOffset: 0.01,
    });
    expect(worker.terminated).toBe(true);
  });

  it.each([
    ['a tempo of 230', { ...GRID, bpm: 230 }, 'Essentia returned an invalid rhythm analysis'],
    ['no downbeats', { ...GRID, downbeats: [] }, 'Essentia returned an invalid rhythm analysis'],
    ['no beats', { ...GRID, beats: undefined }, 'Essentia returned an invalid rhythm analysis'],
  ])('refuses a grid with %s', async (_, grid, text) => {
    const pending = analyzeRhythmOnce(buffer(), 120);
    const worker = await postedWorker();
    worker.reply({ id: worker.lastId, status: 'done', ...grid });
    await expect(pending).rejects.toBe(text);
    expect(worker.terminated).toBe(true);
  });

  it.each([
    [
      'Error: Essentia could not establish a stable beat grid',
      'Error: Essentia could not establish a stable beat grid',
    ],
    ['', 'Essentia analysis failed'],
  ])('rejects with the worker error %j as %j', async (error, text) => {
    const pending = analyzeRhythmOnce(buffer(), 120);
    const worker = await postedWorker();
    worker.reply({ id: worker.lastId, status: 'error', error });
    await expect(pending).rejects.toBe(text);
    expect(worker.terminated).toBe(true);
  });

  it('rejects with "Essentia unavailable" when the worker cannot load', async () => {
    const pending = analyzeRhythmOnce(buffer(), 120);
    const worker = await postedWorker();
    worker.fail();
    await expect(pending).rejects.toBe('Essentia unavailable');
    expect(worker.terminated).toBe(true);
  });

  it('gives up after 180 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const outcome = expect(analyzeRhythmOnce(buffer(), 120)).rejects.toBe(
      'Essentia analysis timed out',
    );
    const worker = await postedWorker();
    await vi.advanceTimersByTimeAsync(179_999);
    expect(worker.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(worker.terminated).toBe(true);
  });
});
